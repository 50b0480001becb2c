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

// Exception of the NF-e layer (component, invoice list, printout); adds nothing to its base.
class EKerboNFeException : public EKerboDFeException {
public:
    using EKerboDFeException::EKerboDFeException;
    // The message exactly as given.
    static EKerboNFeException CreateDef(const QString& msg) { return EKerboNFeException(msg, Raw{}); }

protected:
    EKerboNFeException(const QString& msg, Raw r) : EKerboDFeException(msg, r) {}
};
