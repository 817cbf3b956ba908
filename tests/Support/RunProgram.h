#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QRect>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace brevalto {

// Runs a program to its end (at most 5 s) and returns its standard output; its errors are dropped.
inline QString runProgram(const QString& program, const QStringList& arguments,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    process.waitForFinished(5000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Where a window lies on the root (its client area, without a window manager's frame), as
// xwininfo tells; -1 for what it does not tell.
inline QRect windowOnRoot(std::uint32_t window) {
    const QString info = runProgram(QStringLiteral("xwininfo"), {"-id", QString::number(window)});
    const auto number = [&](const char* label) {
        const auto match = QRegularExpression(QString::fromLatin1(label) + QStringLiteral(":\\s+(-?\\d+)")).match(info);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    };
    return {number("Absolute upper-left X"), number("Absolute upper-left Y"), number("Width"), number("Height")};
}

}  // namespace brevalto
