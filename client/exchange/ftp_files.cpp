#include "client/exchange/ftp_files.h"

#include <iconv.h>

#include <memory>

#include <QDir>
#include <QSaveFile>

#include "client/exchange/file_copy.h"

namespace client::exchange {
namespace {

// Converts with iconv; a sequence the target cannot hold (or a broken one in the source)
// becomes "?" and the conversion goes on after `skip_size(...)` input bytes.
QByteArray convert(const char* to, const char* from, const QByteArray& input, std::size_t (*skip_size)(unsigned char))
{
    const iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return input;
    std::unique_ptr<void, int (*)(void*)> closer(cd, [](void* p) { return ::iconv_close(static_cast<iconv_t>(p)); });
    QByteArray out;
    out.reserve(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.constData());
    std::size_t in_left = static_cast<std::size_t>(input.size());
    char buffer[1024];
    while (in_left > 0) {
        char* o = buffer;
        std::size_t o_left = sizeof buffer;
        const std::size_t n = ::iconv(cd, &in, &in_left, &o, &o_left);
        out.append(buffer, static_cast<qsizetype>(o - buffer));
        if (n == static_cast<std::size_t>(-1) && errno != E2BIG) {
            // EILSEQ or EINVAL: mark it and step over the sequence.
            out.append('?');
            const std::size_t skip = std::min(in_left, skip_size(static_cast<unsigned char>(*in)));
            in += skip;
            in_left -= skip;
            ::iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    return out;
}

std::size_t utf8SequenceSize(unsigned char lead)
{
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

std::size_t oneByte(unsigned char) { return 1; }

}  // namespace

QByteArray toCp1251(const QString& text) { return convert("CP1251", "UTF-8", text.toUtf8(), utf8SequenceSize); }

QString fromCp1251(const QByteArray& bytes) { return QString::fromUtf8(convert("UTF-8", "CP1251", bytes, oneByte)); }

QByteArray encodeKeyValues(const KeyValues& lines)
{
    QString text;
    for (const auto& [name, value] : lines)
        text += name + QLatin1Char('=') + value + QStringLiteral("\r\n");
    return toCp1251(text);
}

KeyValues decodeKeyValues(const QByteArray& bytes)
{
    KeyValues lines;
    for (QString line : fromCp1251(bytes).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            lines.append({line, QString()});
        else
            lines.append({line.left(eq), line.mid(eq + 1)});
    }
    return lines;
}

bool writeKeyValueFile(const QString& path, const KeyValues& lines)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = encodeKeyValues(lines);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

KeyValues readKeyValueFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return decodeKeyValues(file.readAll());
}

QString valueOf(const KeyValues& lines, const QString& key)
{
    for (const auto& [name, value] : lines)
        if (name == key)
            return value;
    return {};
}

QString requestNumberText(int number) { return QStringLiteral("%1").arg(number, 3, 10, QLatin1Char('0')); }

QString nextRequestNumber(const QString& folder)
{
    for (int n = 1;; ++n) {
        const QString number = requestNumberText(n);
        if (findFileNoCase(folder, number + QStringLiteral(".ftp")).isEmpty())
            return number;
    }
}

bool isPlainFileName(const QString& name)
{
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.startsWith(QLatin1Char('-')))
        return false;
    if (name.contains(QStringLiteral("..")))
        return false;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == u'/' || u == u'\\' || u == u':' ||
            c == QChar::ReplacementCharacter)
            return false;
    }
    return true;
}

QString printableName(const QString& name)
{
    QString out;
    for (const QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0))
            out += QStringLiteral("\\x%1").arg(static_cast<unsigned>(u), 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

IncomingNames incomingNames(const QStringList& listed, const QString& extension, const QString& local_folder)
{
    IncomingNames names;
    for (const QString& name : listed) {
        if (!name.endsWith(extension, Qt::CaseInsensitive))
            continue;
        if (!isPlainFileName(name) || name.size() == extension.size()) {
            names.rejected << name;
            continue;
        }
        if (findFileNoCase(local_folder, name).isEmpty())
            names.fresh << name;
    }
    return names;
}

QStringList RejectedNames::takeNew(const QStringList& rejected)
{
    QStringList fresh;
    for (const QString& name : rejected)
        if (!told_.contains(name)) {
            told_.insert(name);
            fresh << name;
        }
    return fresh;
}

QString rejectedNamesText(const QStringList& names)
{
    QStringList shown;
    for (const QString& name : names)
        shown << QStringLiteral("«") + printableName(name) + QStringLiteral("»");
    return QStringLiteral("Сервер назвав файли, які не можна прийняти (ім'я не є простим ім'ям файлу), їх пропущено:\n") +
           shown.join(QLatin1Char('\n'));
}

}  // namespace client::exchange
