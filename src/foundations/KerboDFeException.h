#pragma once
// Exceptions raised by the fiscal components.

#include "Exception.h"

class EKerboDFeException : public Exception {
public:
    // The message passes through TextoParaNativo.
    explicit EKerboDFeException(const QString& msg);
    // The message exactly as given.
    static EKerboDFeException CreateDef(const QString& msg);

protected:
    struct Raw {};
    EKerboDFeException(const QString& msg, Raw) : Exception(msg) {}
};

class EKerboDFeExceptionNoPrivateKey : public EKerboDFeException {
public:
    using EKerboDFeException::EKerboDFeException;
};
