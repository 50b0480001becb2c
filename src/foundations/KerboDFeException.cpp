/*
 * Builds fiscal exceptions, converting the message with TextoParaNativo or keeping it verbatim.
 */
#include "KerboDFeException.h"

#include "KerboUtil.h"

EKerboDFeException::EKerboDFeException(const QString& msg) : Exception(TextoParaNativo(msg)) {}

EKerboDFeException EKerboDFeException::CreateDef(const QString& msg)
{
    return EKerboDFeException(msg, Raw{});
}
