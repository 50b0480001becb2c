/*
 * Looks up and sets HTTP header lines, and holds one process-wide copy of the format settings.
 * GetHeaderIndex is the single lookup behind both GetHeaderValue and AddHeader, so a name added
 * once is replaced in place by the next AddHeader. The settings copy lives in a function-local
 * static that a namespace-scope initializer forces during start-up. CaptureLocaleSnapshot
 * overwrites it under a mutex, and LocaleSnapshot hands out a reference to that same object.
 */
#include "KerboBase.h"

#include <mutex>

int THttpHeader::GetHeaderIndex(const QString& AHeader) const
{
    if (AHeader.isEmpty())
        return -1;
    for (int i = 0; i < size(); ++i)
        if (at(i).startsWith(AHeader, Qt::CaseSensitive))
            return i;
    // A received header whose name differs only in letter case.
    QStringView nome(AHeader);
    if (nome.endsWith(QLatin1Char(':')))
        nome.chop(1);
    for (int i = 0; i < size(); ++i) {
        const QString& line = at(i);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Example: "Content-Type:" misses "content-type: text/xml" in the first pass. Here
        // "Content-Type" equals the trimmed "content-type" when case is ignored.
        if (colon > 0 && QStringView(line).left(colon).trimmed().compare(nome, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QString THttpHeader::GetHeaderValue(const QString& AHeader) const
{
    return GetHeaderValue(GetHeaderIndex(AHeader));
}

QString THttpHeader::GetHeaderValue(int AIndex) const
{
    if (AIndex < 0 || AIndex >= size())
        return QString();
    const QString& line = at(AIndex);
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return QString();
    // Trim blanks and control characters, as the platform's Trim does.
    qsizetype b = colon + 1;
    qsizetype e = line.size();
    // Every character at or below code 32 counts, so "Host:  a.b " ending in a carriage return
    // yields "a.b".
    while (b < e && line.at(b).unicode() <= ' ')
        ++b;
    while (e > b && line.at(e - 1).unicode() <= ' ')
        --e;
    return line.mid(b, e - b);
}

int THttpHeader::AddHeader(const QString& AHeader, const QString& AValue)
{
    const QString line = AHeader + QStringLiteral(": ") + AValue;
    const int i = GetHeaderIndex(AHeader);
    if (i >= 0) {
        (*this)[i] = line;
        return i;
    }
    append(line);
    return int(size()) - 1;
}

namespace {
std::mutex& SnapshotGuard()
{
    static std::mutex m;
    return m;
}
TFormatSettings& Snapshot()
{
    static TFormatSettings s = FormatSettings();
    return s;
}
// Taken while the program starts, before any fiscal code runs: settings the process
// switches to later never reach it.
[[maybe_unused]] const bool GInstantaneoNoInicio = (Snapshot(), true);
}  // namespace

const TFormatSettings& LocaleSnapshot()
{
    return Snapshot();
}

void CaptureLocaleSnapshot()
{
    std::lock_guard<std::mutex> lock(SnapshotGuard());
    Snapshot() = FormatSettings();
}
