/*
 * Lets the screen on show answer commands that the rest of the program knows only by kind. A
 * registration, owned by its host widget, finds a registry through the scope above it and puts one
 * shared entry there; it then rewrites that entry in place as the host is shown or hidden. The
 * registry reads the entries' flags whenever it is asked about a command or told to run one.
 * Joining and announcing both wait for a zero timer, so neither happens inside the call that
 * caused it.
 */
#include "ui/src/input/screen_commands.h"

#include <QEvent>
#include <QTimer>

#include "ui/src/theme/scope.h"

namespace tobrix::ui {

QString screenCommandText(ScreenCommand command) {
    // Indexed by the enumerator's value, so names and enumerators must stay in the same order.
    static const char* const names[] = {"refresh", "search", "exportPdf", "pasteImage", "newWalletEntry"};
    return QStringLiteral("ScreenCommand.") + QLatin1String(names[static_cast<int>(command)]);
}

ScreenCommands::ScreenCommands(QObject* parent) : QObject(parent) {}

void ScreenCommands::add(std::shared_ptr<ScreenCommandEntry> entry) {
    entries_.push_back(std::move(entry));
    announceChange();
}

void ScreenCommands::remove(const std::shared_ptr<ScreenCommandEntry>& entry) {
    const auto it = std::find(entries_.begin(), entries_.end(), entry);
    // A registration may leave before its deferred join; nothing was listed then, so nothing is
    // announced.
    if (it == entries_.end()) {
        return;
    }
    entries_.erase(it);
    announceChange();
}

bool ScreenCommands::canRun(ScreenCommand command) const {
    return std::any_of(entries_.begin(), entries_.end(),
                       [command](const auto& e) { return e->command == command && e->active && e->enabled; });
}

bool ScreenCommands::run(ScreenCommand command, bool all) {
    // Handlers may add or remove entries, so they run from a copied list; the shared pointers keep
    // the chosen entries alive meanwhile.
    std::vector<std::shared_ptr<ScreenCommandEntry>> chosen;
    for (const auto& e : entries_) {
        if (e->command == command && e->active && e->enabled) {
            chosen.push_back(e);
        }
    }
    if (chosen.empty()) {
        return false;
    }
    if (all) {
        for (const auto& e : chosen) {
            if (e->handler) {
                e->handler();
            }
        }
    } else if (chosen.back()->handler) {
        chosen.back()->handler();
    }
    return true;
}

void ScreenCommands::announceChange() {
    // disposed_ is read when the timer fires, so dispose() also silences announcements already
    // waiting.
    QTimer::singleShot(0, this, [this] {
        if (!disposed_) {
            Q_EMIT changed();
        }
    });
}

void ScreenCommands::dispose() {
    disposed_ = true;
}

ScreenCommandScope::ScreenCommandScope(ScreenCommands* registry, QObject* host)
    : QObject(host), registry_(registry) {}

ScreenCommands* ScreenCommandScope::maybeOf(const QObject* place) {
    const ScreenCommandScope* scope = findScope<ScreenCommandScope>(place);
    return scope != nullptr ? scope->registry_.data() : nullptr;
}

ScreenCommandRegistration::ScreenCommandRegistration(ScreenCommand command, std::function<void()> handler,
                                                     bool enabled, QWidget* host)
    : QObject(host), command_(command), handler_(std::move(handler)), enabled_(enabled), host_(host) {
    host_->installEventFilter(this);
    resolve();
}

ScreenCommandRegistration::~ScreenCommandRegistration() {
    release();
}

void ScreenCommandRegistration::setEnabled(bool enabled) {
    enabled_ = enabled;
    update();
}

void ScreenCommandRegistration::setHandler(std::function<void()> handler) {
    handler_ = std::move(handler);
    update();
}

bool ScreenCommandRegistration::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_) {
        switch (event->type()) {
            case QEvent::ParentChange:
                resolve();
                break;
            case QEvent::Show:
            case QEvent::Hide:
                update();
                break;
            default:
                break;
        }
    }
    return false;
}

void ScreenCommandRegistration::resolve() {
    ScreenCommands* registry = ScreenCommandScope::maybeOf(host_);
    // Staying with the same registry keeps the entry and its place in the order by which run()
    // picks the latest.
    if (registry == registry_) {
        return;
    }
    release();
    registry_ = registry;
    if (registry == nullptr) {
        return;
    }
    auto entry =
        std::make_shared<ScreenCommandEntry>(ScreenCommandEntry{command_, handler_, enabled_, false});
    entry_ = entry;
    // Joins one turn later, if still wanted.
    QTimer::singleShot(0, this, [this, entry] {
        // If the host moved to another registry within the turn, entry_ no longer matches and this
        // entry does not join.
        if (registry_ && entry_ == entry) {
            registry_->add(entry);
            update();
        }
    });
}

void ScreenCommandRegistration::update() {
    if (!entry_) {
        return;
    }
    const bool active = host_->isVisible();
    // canRun() depends on the flags alone, so a new handler is swapped in without an announcement.
    const bool changed = active != entry_->active || enabled_ != entry_->enabled;
    entry_->handler = handler_;
    entry_->enabled = enabled_;
    entry_->active = active;
    if (changed && registry_) {
        registry_->announceChange();
    }
}

void ScreenCommandRegistration::release() {
    if (entry_ && registry_) {
        registry_->remove(entry_);
    }
    entry_.reset();
    registry_ = nullptr;
}

}  // namespace tobrix::ui
