#pragma once

// Archiving and restoring a friend or a group, with one level of undo from the confirmation
// toast. Both need a connection; a failure shows as an error toast and changes nothing.

#include <QCoroTask>
#include <QString>

class QWidget;

namespace tobrix::platform {
class ProviderContainer;
}

namespace tobrix::people {

// Archives (true) or restores (false) the friend; `name` fills the toast. Completes after the
// write and its toast.
QCoro::Task<> setFriendArchived(QWidget* context, platform::ProviderContainer& container, bool archived,
                                QString id, QString name);
QCoro::Task<> setGroupArchived(QWidget* context, platform::ProviderContainer& container, bool archived,
                               QString id);

}  // namespace tobrix::people
