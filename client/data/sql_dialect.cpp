#include "client/data/sql_dialect.h"

#include <QRegularExpression>

#include "client/data/locale_format.h"

namespace client::data::dialect {
namespace {

bool is_word_start(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool is_word_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

bool word_is(const Token& t, const char* word)
{
    return t.kind == Token::Word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0;
}

// Index of the previous / next token that is not white space, or -1.
int prev_significant(const std::vector<Token>& tokens, int i)
{
    for (--i; i >= 0; --i)
        if (tokens[i].kind != Token::Space)
            return i;
    return -1;
}
int next_significant(const std::vector<Token>& tokens, int i)
{
    for (++i; i < static_cast<int>(tokens.size()); ++i)
        if (tokens[i].kind != Token::Space)
            return i;
    return -1;
}

bool is_table_position(const std::vector<Token>& tokens, int i)
{
    const int p = prev_significant(tokens, i);
    if (p < 0)
        return false;
    for (const char* kw : {"FROM", "JOIN", "INTO", "UPDATE", "TABLE"})
        if (word_is(tokens[p], kw))
            return true;
    return false;
}

QString quote_string(const QString& text)
{
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString unquote_string(const QString& literal)
{
    QString inner = literal.mid(1, literal.size() - 2);
    inner.replace(QLatin1String("''"), QLatin1String("'"));
    return inner;
}

const QStringList& clause_words()
{
    static const QStringList words = {
        QStringLiteral("WHERE"), QStringLiteral("JOIN"), QStringLiteral("INNER"), QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"), QStringLiteral("OUTER"), QStringLiteral("CROSS"), QStringLiteral("ON"),
        QStringLiteral("ORDER"), QStringLiteral("GROUP"), QStringLiteral("UNION"), QStringLiteral("HAVING"),
        QStringLiteral("LIMIT"), QStringLiteral("NATURAL"), QStringLiteral("SET"), QStringLiteral("VALUES")};
    return words;
}

struct FromTable {
    int table_index = -1;
    QString table;
    QString qualifier;   // alias when there is one, else the table
};

// The first table of the outermost FROM clause.
std::optional<FromTable> first_from_table(const std::vector<Token>& tokens)
{
    int depth = 0;
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        const Token& t = tokens[i];
        if (t.kind == Token::Symbol && t.text == QLatin1String("("))
            ++depth;
        else if (t.kind == Token::Symbol && t.text == QLatin1String(")"))
            --depth;
        else if (depth == 0 && word_is(t, "FROM")) {
            const int n = next_significant(tokens, i);
            if (n < 0 || (tokens[n].kind != Token::Word && tokens[n].kind != Token::Quoted))
                return std::nullopt;
            FromTable from{n, tokens[n].text, tokens[n].text};
            int a = next_significant(tokens, n);
            if (a >= 0 && word_is(tokens[a], "AS"))
                a = next_significant(tokens, a);
            if (a >= 0 && tokens[a].kind == Token::Word &&
                !clause_words().contains(tokens[a].text, Qt::CaseInsensitive))
                from.qualifier = tokens[a].text;
            return from;
        }
    }
    return std::nullopt;
}

}  // namespace

std::vector<Token> tokenize(const QString& sql)
{
    std::vector<Token> tokens;
    const int n = static_cast<int>(sql.size());
    int i = 0;
    while (i < n) {
        const QChar c = sql[i];
        const int start = i;
        if (c.isSpace()) {
            while (i < n && sql[i].isSpace())
                ++i;
            tokens.push_back({Token::Space, sql.mid(start, i - start)});
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote inside is the quote itself; an unclosed text runs to the end.
            QString inner;
            ++i;
            while (i < n) {
                if (sql[i] == c) {
                    if (i + 1 < n && sql[i + 1] == c) {
                        inner += c;
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                inner += sql[i++];
            }
            if (c == QLatin1Char('\''))
                tokens.push_back({Token::String, quote_string(inner)});
            else
                tokens.push_back({Token::Quoted, inner});
        } else if (c == QLatin1Char('[')) {
            const int close = sql.indexOf(QLatin1Char(']'), i);
            i = close < 0 ? n : close + 1;
            tokens.push_back({Token::Quoted, sql.mid(start + 1, i - start - 2)});
        } else if (c == QLatin1Char(':') && i + 1 < n && is_word_start(sql[i + 1])) {
            ++i;
            while (i < n && is_word_char(sql[i]))
                ++i;
            tokens.push_back({Token::Param, sql.mid(start, i - start)});
        } else if (is_word_start(c)) {
            while (i < n && is_word_char(sql[i]))
                ++i;
            tokens.push_back({Token::Word, sql.mid(start, i - start)});
        } else if (c.isDigit() || (c == QLatin1Char('.') && i + 1 < n && sql[i + 1].isDigit())) {
            while (i < n && (sql[i].isDigit() || sql[i] == QLatin1Char('.')))
                ++i;
            if (i < n && (sql[i] == QLatin1Char('e') || sql[i] == QLatin1Char('E'))) {
                int j = i + 1;
                if (j < n && (sql[j] == QLatin1Char('+') || sql[j] == QLatin1Char('-')))
                    ++j;
                if (j < n && sql[j].isDigit()) {
                    i = j;
                    while (i < n && sql[i].isDigit())
                        ++i;
                }
            }
            tokens.push_back({Token::Number, sql.mid(start, i - start)});
        } else {
            // Two-character operators stay together so a rewrite never splits them.
            static const QStringList pairs = {QStringLiteral("<>"), QStringLiteral("<="), QStringLiteral(">="),
                                              QStringLiteral("!="), QStringLiteral("||"), QStringLiteral("==")};
            const QString two = sql.mid(i, 2);
            if (pairs.contains(two)) {
                tokens.push_back({Token::Symbol, two});
                i += 2;
            } else {
                tokens.push_back({Token::Symbol, QString(c)});
                ++i;
            }
        }
    }
    return tokens;
}

QString join(const std::vector<Token>& tokens)
{
    QString out;
    for (const Token& t : tokens) {
        if (t.kind == Token::Quoted) {
            QString inner = t.text;
            inner.replace(QLatin1Char('"'), QLatin1String("\"\""));
            out += QLatin1Char('"') + inner + QLatin1Char('"');
        } else {
            out += t.text;
        }
    }
    return out;
}

Statement rewrite(const QString& sql, const QLocale& locale)
{
    Statement st{tokenize(sql), {}, std::nullopt};
    auto& tokens = st.tokens;
    const int first = next_significant(tokens, -1);
    const int second = first < 0 ? -1 : next_significant(tokens, first);
    const bool is_create = first >= 0 && second >= 0 && word_is(tokens[first], "CREATE") && word_is(tokens[second], "TABLE");

    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        Token& t = tokens[i];
        if (t.kind == Token::Quoted) {
            if (is_table_position(tokens, i)) {
                static const QRegularExpression db_ext(QStringLiteral("\\.db$"), QRegularExpression::CaseInsensitiveOption);
                QString name = t.text;
                name.remove(db_ext);
                t = {Token::Word, name};
            } else {
                t = {Token::String, quote_string(t.text)};
            }
        }
        if (t.kind == Token::String) {
            const QString inner = unquote_string(t.text);
            if (inner.size() >= 6 && inner.size() <= 10) {
                const QDate date = parseLocaleDate(inner, locale);
                if (date.isValid())
                    t.text = quote_string(date.toString(Qt::ISODate));
            }
        }
        if (t.kind == Token::Word) {
            const int p = prev_significant(tokens, i);
            const bool qualified_column = p >= 0 && tokens[p].kind == Token::Symbol && tokens[p].text == QLatin1String(".");
            if (!qualified_column && !st.names.contains(t.text, Qt::CaseInsensitive))
                st.names << t.text;
        }
    }
    if (is_create) {
        const int name = next_significant(tokens, second);
        if (name >= 0 && tokens[name].kind == Token::Word)
            st.created_table = name;
    }
    return st;
}

QString qualifyColumn(const QString& sql, const QString& column)
{
    std::vector<Token> tokens = tokenize(sql);
    const auto from = first_from_table(tokens);
    if (!from)
        return sql;
    for (int i = 0; i < static_cast<int>(tokens.size()); ++i) {
        Token& t = tokens[i];
        if (t.kind != Token::Word || t.text.compare(column, Qt::CaseInsensitive) != 0)
            continue;
        const int p = prev_significant(tokens, i);
        const int n = next_significant(tokens, i);
        const bool after_dot = p >= 0 && tokens[p].text == QLatin1String(".");
        const bool before_dot_or_call = n >= 0 && (tokens[n].text == QLatin1String(".") || tokens[n].text == QLatin1String("("));
        if (!after_dot && !before_dot_or_call && i != from->table_index)
            t.text = from->qualifier + QLatin1Char('.') + t.text;
    }
    return join(tokens);
}

std::optional<QString> withRowId(const QString& sql, QString* table)
{
    std::vector<Token> tokens = tokenize(sql);
    const int first = next_significant(tokens, -1);
    if (first < 0 || !word_is(tokens[first], "SELECT"))
        return std::nullopt;
    const auto from = first_from_table(tokens);
    if (!from)
        return std::nullopt;
    if (table)
        *table = from->table;
    tokens.insert(tokens.begin() + first + 1,
                  Token{Token::Space, QStringLiteral(" ") + from->qualifier + QStringLiteral(".rowid AS ") +
                                          QLatin1String(kRowIdColumn) + QStringLiteral(",")});
    return join(tokens);
}

QStringList resultNames(const QStringList& sqlite_names)
{
    static const QRegularExpression aggregate(
        QStringLiteral("^\\s*(SUM|COUNT|AVG|MIN|MAX)\\s*\\(\\s*(.*?)\\s*\\)\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QStringList out;
    for (const QString& raw : sqlite_names) {
        QString name = raw;
        const auto m = aggregate.match(raw);
        if (m.hasMatch())
            name = m.captured(1).toUpper() + QStringLiteral(" OF ") + m.captured(2);
        QString unique = name;
        for (int k = 1; out.contains(unique, Qt::CaseInsensitive); ++k)
            unique = name + QLatin1Char('_') + QString::number(k);
        out << unique;
    }
    return out;
}

}  // namespace client::data::dialect
