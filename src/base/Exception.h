#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

// The one failure type of the tool: its message is the Portuguese text shown to the user.
class Exception : public std::exception
{
public:
    explicit Exception(const QString& message)
        : m_message(message)
        , m_utf8(message.toUtf8())
    {
    }

    const QString& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The message of any caught failure, as the user should read it.
QString exceptionMessage(const std::exception& e);
