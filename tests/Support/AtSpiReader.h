#pragma once

// What a screen reader on Linux reads of this process's windows: the accessibility tree over the
// AT-SPI bus, asked as a reader asks it. Qt's bridge answers on this thread, so every call is made
// without blocking and waited on while events run.
#include "QtWait.h"

#include <QAccessible>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusVariant>

#include <optional>
#include <utility>
#include <vector>

namespace brevalto {

class AtSpiReader {
public:
    // One object of the tree: its connection's name and its path.
    using Node = std::pair<QString, QString>;
    static constexpr unsigned comboBoxRole = 11;  // ATSPI_ROLE_COMBO_BOX

    // Starts the accessibility bus on the session bus, as a desktop session does at login, and
    // waits for Qt's bridge to come up on it; false when it does not.
    static bool startBus() {
        QDBusConnection::sessionBus().interface()->startService(QStringLiteral("org.a11y.Bus"));
        return waitUntil([] { return QAccessible::isActive(); }, 20000);
    }

    // Connects to the accessibility bus; connected() tells whether it worked.
    AtSpiReader() : bus_(QStringLiteral("atspiReader")) {
        const QDBusMessage address = QDBusConnection::sessionBus().call(QDBusMessage::createMethodCall(
            QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
            QStringLiteral("GetAddress")));
        if (address.type() == QDBusMessage::ReplyMessage && !address.arguments().isEmpty())
            bus_ = QDBusConnection::connectToBus(address.arguments().at(0).toString(), QStringLiteral("atspiReader"));
    }
    ~AtSpiReader() { QDBusConnection::disconnectFromBus(QStringLiteral("atspiReader")); }

    bool connected() const { return bus_.isConnected(); }

    // The applications the registry lists, as a reader finds them.
    std::vector<Node> applications() {
        return children({QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")});
    }
    std::vector<Node> children(const Node& node) {
        std::vector<Node> found;
        const QDBusMessage reply = ask(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
        if (reply.arguments().isEmpty()) return found;
        const QDBusArgument list = reply.arguments().at(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            QString name;
            QDBusObjectPath path;
            list.beginStructure();
            list >> name >> path;
            list.endStructure();
            found.emplace_back(name, path.path());
        }
        list.endArray();
        return found;
    }
    QString name(const Node& node) {
        const QDBusMessage reply = ask(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                       {QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("Name")});
        return reply.arguments().isEmpty() ? QString()
                                           : qvariant_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
    }
    unsigned role(const Node& node) {
        const QDBusMessage reply = ask(node, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetRole"));
        return reply.arguments().isEmpty() ? 0 : reply.arguments().at(0).toUInt();
    }
    // The whole of the object's text (its Text interface); none when it has no text.
    std::optional<QString> text(const Node& node) {
        const QDBusMessage reply = ask(node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
        return reply.arguments().at(0).toString();
    }

    // The first object under `root`, depth first, with this role and name.
    std::optional<Node> find(const Node& root, unsigned wanted, const QString& named) {
        std::vector<Node> open{root};
        while (!open.empty()) {
            const Node node = open.back();
            open.pop_back();
            if (role(node) == wanted && name(node) == named) return node;
            for (const Node& child : children(node)) open.push_back(child);
        }
        return std::nullopt;
    }

private:
    QDBusMessage ask(const Node& node, const QString& interface, const QString& method, const QVariantList& arguments = {}) {
        QDBusMessage call = QDBusMessage::createMethodCall(node.first, node.second, interface, method);
        call.setArguments(arguments);
        QDBusPendingCall pending = bus_.asyncCall(call, 20000);
        waitUntil([&] { return pending.isFinished(); }, 25000);
        return pending.reply();
    }

    QDBusConnection bus_;
};

}  // namespace brevalto
