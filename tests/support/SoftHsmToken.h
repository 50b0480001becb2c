#pragma once
// SoftHSM2 tokens made at test time. Every token of the test process lives in one
// temporary folder named by SOFTHSM2_CONF, set before the first use of the module;
// a module loaded afterwards sees every token made so far. Keys and certificates
// come from the test PKI; nothing is committed.

#include "TestPki.h"

#include <QString>

namespace testsupport {

class SoftHsmToken {
public:
    // The distribution's SoftHSM2 module.
    static QString Module();
    // True when the module and its tools (softhsm2-util, pkcs11-tool) are installed.
    static bool Available();

    // A new initialised token with that label and user PIN.
    explicit SoftHsmToken(const QString& label, const QString& pin = QStringLiteral("1234"));

    bool Ok() const { return FError.isEmpty(); }
    const QString& Error() const { return FError; }
    const QString& Label() const { return FLabel; }
    const QString& Pin() const { return FPin; }

    // Puts the private key and the certificate on the token under one object id
    // (hexadecimal, "01"). False (with Error) on failure.
    bool Import(const TestCert& cert, const QString& id);
    // The certificate alone, with no key beside it.
    bool ImportCertificate(const TestCert& cert, const QString& id);

private:
    bool Run(const QString& program, const QStringList& args);

    QString FLabel;
    QString FPin;
    QString FError;
};

// Skips the test when SoftHSM2 is not installed.
#define REQUIRE_SOFTHSM()                                                              \
    do {                                                                               \
        if (!testsupport::SoftHsmToken::Available())                                   \
            GTEST_SKIP() << "SoftHSM2 (softhsm2, opensc) not installed";               \
    } while (0)

}  // namespace testsupport
