#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

namespace tobrix::ui {

// Commands of the desktop command table that the showing screen carries out.
enum class ScreenCommand { refresh = 0, search = 1, exportPdf = 2, pasteImage = 3, newWalletEntry = 4 };
QString screenCommandText(ScreenCommand command);  // "ScreenCommand.refresh", …

struct ScreenCommandEntry {
    ScreenCommand command;
    std::function<void()> handler;
    bool enabled = false;
    bool active = false;
};

// The registry the shell asks whether a command can run and tells to run it. Listeners hear of
// changes only after the current turn of the event loop, never from inside a change.
class ScreenCommands : public QObject {
    Q_OBJECT

  public:
    explicit ScreenCommands(QObject* parent = nullptr);

    void add(std::shared_ptr<ScreenCommandEntry> entry);
    void remove(const std::shared_ptr<ScreenCommandEntry>& entry);
    bool canRun(ScreenCommand command) const;
    // Runs the most recently registered active, enabled handler, or all of them oldest first.
    // False when there is none.
    bool run(ScreenCommand command, bool all = false);
    // Announces a change to listeners on the next turn.
    void announceChange();
    void dispose();
    const std::vector<std::shared_ptr<ScreenCommandEntry>>& entries() const { return entries_; }

  Q_SIGNALS:
    void changed();

  private:
    std::vector<std::shared_ptr<ScreenCommandEntry>> entries_;
    bool disposed_ = false;
};

// Carries the registry to every screen below its host.
class ScreenCommandScope : public QObject {
    Q_OBJECT

  public:
    ScreenCommandScope(ScreenCommands* registry, QObject* host);
    static ScreenCommands* maybeOf(const QObject* place);

  private:
    QPointer<ScreenCommands> registry_;
};

// A screen's offer to carry out a command while `host` is shown. Joins the registry of the scope
// above its host one turn after it is created (or moved), updates its entry in place, and leaves
// when destroyed. The entry is active only while the host is visible.
class ScreenCommandRegistration : public QObject {
    Q_OBJECT

  public:
    ScreenCommandRegistration(ScreenCommand command, std::function<void()> handler, bool enabled,
                              QWidget* host);
    ~ScreenCommandRegistration() override;

    void setEnabled(bool enabled);
    void setHandler(std::function<void()> handler);
    const std::shared_ptr<ScreenCommandEntry>& entry() const { return entry_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void resolve();
    void update();
    void release();

    ScreenCommand command_;
    std::function<void()> handler_;
    bool enabled_;
    QWidget* host_;
    QPointer<ScreenCommands> registry_;
    std::shared_ptr<ScreenCommandEntry> entry_;
};

}  // namespace tobrix::ui
