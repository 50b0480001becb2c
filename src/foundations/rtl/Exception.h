#pragma once
// Base exception of the run-time layer: a Portuguese message kept as QString,
// what() gives it in UTF-8.

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(const QString& msg) : FMessage(msg), FUtf8(msg.toUtf8()) {}
    ~Exception() override = default;

    const QString& Message() const noexcept { return FMessage; }
    const char* what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    QByteArray FUtf8;
};

// The message of any exception: an Exception's own text, else what() read as UTF-8.
inline QString MensagemDe(const std::exception& e)
{
    if (const auto* ex = dynamic_cast<const Exception*>(&e))
        return ex->Message();
    return QString::fromUtf8(e.what());
}

// A text that cannot be converted (numbers, hexadecimal, dates).
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// An index outside a list's range.
class EArgumentOutOfRangeException : public Exception {
public:
    using Exception::Exception;
};

// A file that cannot be read or written.
class EInOutError : public Exception {
public:
    using Exception::Exception;
};
