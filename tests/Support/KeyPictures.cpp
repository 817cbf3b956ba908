#include "KeyPictures.h"

#include "TextImages.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

namespace brevalto {

namespace {

// Runs a key generator to its end; whether it succeeded.
bool generate(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

QStringList linesOf(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(in.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

std::vector<KeyFile> generateKeys(const std::filesystem::path& folder) {
    auto path = [&](const char* name) { return QString::fromStdString((folder / name).string()); };
    struct Kind {
        const char* name;
        QString program;
        QStringList arguments;
    };
    const QString sshKeygen = QStringLiteral("ssh-keygen"), openssl = QStringLiteral("openssl");
    auto ssh = [&](const char* name, QStringList options) {
        return Kind{name, sshKeygen, options << "-q" << "-C" << "throwaway@example" << "-f" << path(name)};
    };
    auto pkcs8 = [&](const char* name, QStringList options) {
        return Kind{name, openssl, QStringList{"genpkey"} << options << "-out" << path(name)};
    };
    const Kind kinds[] = {
        ssh("ed25519", {"-t", "ed25519", "-N", ""}),
        ssh("ed25519-encrypted", {"-t", "ed25519", "-N", "throwaway passphrase"}),
        ssh("rsa-3072", {"-t", "rsa", "-b", "3072", "-N", ""}),
        ssh("ecdsa-256", {"-t", "ecdsa", "-b", "256", "-N", ""}),
        ssh("ecdsa-384", {"-t", "ecdsa", "-b", "384", "-N", ""}),
        ssh("pem-rsa", {"-t", "rsa", "-b", "2048", "-m", "PEM", "-N", ""}),
        pkcs8("pkcs8-rsa", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048"}),
        pkcs8("pkcs8-ec", {"-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256"}),
        pkcs8("pkcs8-ed25519", {"-algorithm", "ED25519"}),
        pkcs8("pkcs8-rsa-aes256", {"-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-aes256", "-pass",
                                   "pass:throwaway"}),
        Kind{"traditional-ec", openssl, {"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", path("traditional-ec")}},
    };
    std::vector<KeyFile> keys;
    for (const Kind& kind : kinds) {
        const bool made = generate(kind.program, kind.arguments);
        EXPECT_TRUE(made) << kind.name;
        const QStringList lines = made ? linesOf(path(kind.name)) : QStringList();
        // openssl ecparam writes the curve's parameters first: the key starts at its header.
        const auto header = std::find_if(lines.begin(), lines.end(), [](const QString& l) { return l.contains("PRIVATE KEY"); });
        if (header == lines.end() || lines.end() - header < 3) continue;
        keys.push_back({kind.name, QStringList(header, lines.end())});
    }
    return keys;
}

KeyPicture drawKeyPicture(const KeyFile& key, KeyCut cut, const KeyPictureStyle& style) {
    const QStringList& lines = key.lines;
    const QStringList body = lines.mid(1, lines.size() - 2);
    const QString name = QString::fromStdString(key.name);
    KeyPicture picture;
    QStringList drawn;
    if (cut == KeyCut::bottom) {
        picture.keyLines = body.mid(0, 10);
        drawn = QStringList{QStringLiteral("$ cat ~/.ssh/%1").arg(name), lines.front()} + picture.keyLines;
        picture.prompt = "cat ~/.ssh/";
    } else if (cut == KeyCut::both) {
        picture.keyLines = body.mid(1, std::min<qsizetype>(10, body.size() - 2));
        drawn = QStringList{QStringLiteral("$ sed -n 3,12p ~/.ssh/%1").arg(name)} + picture.keyLines;
        picture.prompt = "sed -n";
    } else {
        picture.keyLines = body.mid(std::max<qsizetype>(0, body.size() - 10));
        drawn = picture.keyLines + QStringList{lines.back(), QStringLiteral("$ ls ~/.ssh")};
        picture.prompt = "ls ~/.ssh";
    }
    if (style.lineNumbers) {
        for (int i = 0; i < drawn.size(); ++i) drawn[i] = QStringLiteral("%1  ").arg(i + 12, 3) + drawn[i];
    }
    const QFont font = pixelFont(style.family, style.pixels);
    const int margin = style.lightOnDark ? 4 : 20, spacing = style.lightOnDark ? 1 : 6;
    const QFontMetrics metrics(font);
    const int pitch = metrics.height() + spacing;
    const QSize size(metrics.horizontalAdvance(QString(78, QLatin1Char('M'))) + 2 * margin,
                     2 * margin + pitch * int(drawn.size() + 1));
    picture.image = renderTextLines(size, drawn, font, margin, spacing).image;
    if (style.lightOnDark) {
        picture.image = asTerminal(picture.image);
        // The terminal's block cursor on the row after the last line.
        QPainter(&picture.image)
            .fillRect(QRect(margin, margin + pitch * int(drawn.size()), metrics.horizontalAdvance(QLatin1Char('M')),
                            metrics.height()),
                      QColor(229, 229, 229));
    }
    if (style.copy == PictureCopy::twice) {
        picture.image = picture.image.scaled(picture.image.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    } else if (style.copy == PictureCopy::jpeg70) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        picture.image.save(&buffer, "JPEG", 70);
        picture.image = QImage::fromData(bytes, "JPEG");
    }
    return picture;
}

QStringList monospaceFamilies() {
    QStringList families;
    for (const QString& family : QFontDatabase::families(QFontDatabase::Latin)) {
        // The CJK families are fixed-pitch for their own script; their Latin is another font's.
        // "Monospace" names another family.
        if (QFontDatabase::isFixedPitch(family) && !family.contains(QLatin1String("CJK")) &&
            family.compare(QLatin1String("Monospace"), Qt::CaseInsensitive) != 0 &&
            QFontDatabase::isSmoothlyScalable(family))
            families << family.section(QLatin1String(" ["), 0, 0);  // one font of several foundries: once
    }
    families.removeDuplicates();
    return families;
}

int linesInClear(const QStringList& keyLines, const std::string& text) {
    int clear = 0;
    for (const QString& line : keyLines) {
        const std::string drawn = line.toStdString();
        bool found = false;
        for (std::size_t at = 0; !found && at + 8 <= drawn.size(); ++at) found = text.find(drawn.substr(at, 8)) != std::string::npos;
        clear += found;
    }
    return clear;
}

std::string describe(const KeyFile& key, KeyCut cut, const KeyPictureStyle& style) {
    const char* copies[] = {"png", "jpeg 70", "twice the size"};
    const char* cuts[] = {", cut at the bottom, ", ", cut at the top, ", ", cut at both ends, "};
    return key.name + cuts[int(cut)] +
           style.family.toStdString() + " " + std::to_string(style.pixels) + " px, " + copies[int(style.copy)] +
           (style.lineNumbers ? ", line numbers" : "") + (style.lightOnDark ? ", light on dark" : "");
}

}  // namespace brevalto
