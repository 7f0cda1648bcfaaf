/*
 * Turns a program name and its arguments into a launch request and hands that to the platform's
 * LaunchProcess. The quoting helpers build the single parameter text Windows expects, while the
 * request itself keeps the arguments as a separate list.
 */
#include "StartProcess.h"

#include <QDir>
#include <QFileInfo>

namespace orv {

namespace detail {

std::u16string QuoteWindowsArgument(const std::u16string& arg) {
    // An empty argument needs quotes too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string::npos)
        return arg;
    std::u16string out = u"\"";
    std::size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes count as escapes only before a quote: one before a quote becomes three,
        // while in C:\My Dir the single one stays.
        if (c == u'"')
            out.append(backslashes * 2 + 1, u'\\');
        else
            out.append(backslashes, u'\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

std::u16string WindowsParameters(const std::vector<std::u16string>& args) {
    std::u16string out = u" ";
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i)
            out.push_back(u' ');
        out += QuoteWindowsArgument(args[i]);
    }
    return out;
}

} // namespace detail

detail::TLaunchRequest MakeLaunchRequest(const QString& FileName, const QStringList& Params, quint16 ShowCmd,
                                         bool Elevate) {
    detail::TLaunchRequest r;
    r.Elevate = Elevate;
    r.File = QDir::toNativeSeparators(FileName).toStdU16String();
    for (const QString& p : Params)
        r.Args.push_back(p.toStdU16String());
    QString dir = QDir::toNativeSeparators(QFileInfo(FileName).absolutePath());
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')) && !dir.endsWith(u":\\"))
        dir.chop(1);
    r.Directory = dir.toStdU16String();
    r.ShowCmd = ShowCmd;
    return r;
}

std::optional<TProcessHandle> StartProcess(const QString& FileName, const QStringList& Params, quint16 ShowCmd,
                                           bool Elevate, bool SkipExistCheck) {
    // Refused even with SkipExistCheck, which only waives the test for an existing file.
    if (FileName.isEmpty())
        return std::nullopt;
    if (!SkipExistCheck && !QFileInfo(FileName).isFile())
        return std::nullopt;
    auto raw = detail::LaunchProcess(MakeLaunchRequest(FileName, Params, ShowCmd, Elevate));
    if (!raw)
        return std::nullopt;
    return TProcessHandle(*raw);
}

} // namespace orv
