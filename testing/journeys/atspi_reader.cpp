// Reads what a screen reader reads: every application's tree on the accessibility (AT-SPI) bus of
// the session, from outside the program. One line per shown node: depth, role name and name,
// separated by tabs. Exits 2 when the session has no accessibility bus.

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTextStream>
#include <cstdio>

namespace {

// Asks the session bus for the address of the accessibility bus, connects to it and walks the tree
// from the registry's root, printing parents before their children. TreeReader holds that second
// connection and makes blocking calls for each node, one after another. The exit code tells the
// outcomes apart: 0 when the root could be read, 1 when it could not, 2 when no bus was reached.
constexpr int kCallTimeoutMs = 10000;
// Depth 80 is still printed, 81 is not; the bound also ends the recursion should a node turn up
// among its own descendants.
constexpr int kMaxDepth = 80;
constexpr uint kShowingBit = 1u << 25;  // the "showing" state, in the first word of the state set
const QString kAccessible = QStringLiteral("org.a11y.atspi.Accessible");

// A child can belong to another program than its parent, so a node is known only by bus name and
// path together.
struct NodeRef {
    QString service;
    QString path;
};

class TreeReader {
  public:
    explicit TreeReader(QDBusConnection bus) : bus_(std::move(bus)) {}

    // False only when this node's state can't be had. A node that is too deep, hidden or without a
    // readable child list counts as read.
    bool read(const NodeRef& node, int depth, QTextStream& out) {
        if (depth > kMaxDepth) {
            return true;
        }
        const QDBusMessage state = call(node, kAccessible, QStringLiteral("GetState"));
        if (state.type() != QDBusMessage::ReplyMessage) {
            return false;
        }
        QList<uint> words;
        state.arguments().value(0).value<QDBusArgument>() >> words;
        // The registry's root has no state; applications and their nodes do.
        if (depth > 0 && (words.isEmpty() || (words[0] & kShowingBit) == 0)) {
            // A hidden node takes its whole subtree with it, as its children are not asked for.
            return true;
        }
        const QString role =
            call(node, kAccessible, QStringLiteral("GetRoleName")).arguments().value(0).toString();
        const QDBusMessage name = call(node, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("Get"), {kAccessible, QStringLiteral("Name")});
        const QString text = name.arguments().value(0).value<QDBusVariant>().variant().toString();
        // Tabs and newlines separate fields and nodes, so those in a name become spaces.
        out << depth << '\t' << role << '\t' << QString(text).replace(u'\n', u' ').replace(u'\t', u' ')
            << '\n';

        const QDBusMessage children = call(node, kAccessible, QStringLiteral("GetChildren"));
        if (children.type() != QDBusMessage::ReplyMessage) {
            return true;
        }
        QList<NodeRef> refs;
        const QDBusArgument list = children.arguments().value(0).value<QDBusArgument>();
        list.beginArray();
        while (!list.atEnd()) {
            NodeRef ref;
            QDBusObjectPath path;
            list.beginStructure();
            list >> ref.service >> path;
            list.endStructure();
            ref.path = path.path();
            refs << ref;
        }
        list.endArray();
        for (const NodeRef& child : refs) {
            // A child that fails, say because its program has just quit, does not stop its
            // siblings; only the root's result reaches main.
            read(child, depth + 1, out);
        }
        return true;
    }

  private:
    // An error or a timeout comes back as a message too, so its type tells whether a reply came.
    QDBusMessage call(const NodeRef& node, const QString& interface, const QString& method,
                      const QVariantList& arguments = {}) {
        QDBusMessage message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
        message.setArguments(arguments);
        return bus_.call(message, QDBus::Block, kCallTimeoutMs);
    }

    QDBusConnection bus_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QDBusMessage address = QDBusConnection::sessionBus().call(
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")),
        QDBus::Block, kCallTimeoutMs);
    if (address.type() != QDBusMessage::ReplyMessage) {
        std::fprintf(stderr, "no accessibility bus: %s\n", qPrintable(address.errorMessage()));
        return 2;
    }
    const QDBusConnection bus =
        QDBusConnection::connectToBus(address.arguments().value(0).toString(), QStringLiteral("atspi"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "the accessibility bus does not answer\n");
        return 2;
    }
    QTextStream out(stdout);
    TreeReader reader(bus);
    const bool read = reader.read(
        {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")}, 0,
        out);
    out.flush();
    return read ? 0 : 1;
}
