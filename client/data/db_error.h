// The one exception type of the data layer: what SQLite (or the layer itself) said, and the
// statement it said it about, so the handler that shows it can name both.
#pragma once

#include <stdexcept>
#include <string>

#include <QString>

namespace client::data {

class DbError : public std::runtime_error {
public:
    DbError(const QString& message, const QString& statement)
        : std::runtime_error(compose(message, statement)), message_(message), statement_(statement)
    {
    }
    const QString& message() const { return message_; }
    const QString& statement() const { return statement_; }

private:
    static std::string compose(const QString& message, const QString& statement)
    {
        return statement.isEmpty() ? message.toStdString()
                                   : (message + QStringLiteral("\n") + statement).toStdString();
    }
    QString message_;
    QString statement_;
};

}  // namespace client::data
