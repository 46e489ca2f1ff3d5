/*
 * Passes a store of unsaved drafts down to the widgets below a host and builds the offer to take
 * one up. Changes inside the store are repeated by the scope's own signal, so listeners stay
 * connected to the scope while the store is swapped. offerKeptDraft() wires both answers to clear
 * the draft and remove the offer.
 */
#include "ui/src/forms/form_drafts.h"

#include <QVBoxLayout>

#include "l10n/src/catalog/strings_scope.h"
#include "ui/src/theme/scope.h"
#include "ui/src/widgets/buttons.h"

namespace tobrix::ui {

void FormDraftStore::clear(const QString& key) {
    if (drafts_.erase(key) > 0) {
        Q_EMIT changed();
    }
}

FormDraftScope::FormDraftScope(std::shared_ptr<FormDraftStore> store, QObject* host) : QObject(host) {
    setStore(std::move(store));
}

void FormDraftScope::setStore(std::shared_ptr<FormDraftStore> store) {
    if (store == store_) {
        return;
    }
    // Others may still hold the old store, and without this its changes would keep coming through
    // the scope. The new store may be null; listeners are told of that too.
    disconnect(connection_);
    store_ = std::move(store);
    if (store_) {
        connection_ = connect(store_.get(), &FormDraftStore::changed, this, &FormDraftScope::changed);
    }
    Q_EMIT changed();
}

std::shared_ptr<FormDraftStore> FormDraftScope::of(const QObject* place) {
    const FormDraftScope* scope = findScope<FormDraftScope>(place);
    return scope ? scope->store() : nullptr;
}

ContinueDraftOffer::ContinueDraftOffer(std::function<void()> onContinue, std::function<void()> onStartOver,
                                       QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("continueDraftOffer"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    continue_ =
        new AppButton(QString(), std::move(onContinue),
                      {.variant = AppButtonVariant::soft, .size = AppButtonSize::md, .expand = true}, this);
    continue_->setObjectName(QStringLiteral("continueDraft"));
    startOver_ = new AppButton(QString(), std::move(onStartOver),
                               {.variant = AppButtonVariant::ghost, .size = AppButtonSize::sm}, this);
    startOver_->setObjectName(QStringLiteral("startOver"));
    column->addWidget(continue_);
    column->addWidget(startOver_, 0, Qt::AlignHCenter);
    // The buttons are created without labels and get them here.
    l10n::StringsScope::bind(this, [this](const l10n::Strings& s) {
        continue_->setLabel(s.commonContinueDraft());
        startOver_->setLabel(s.commonStartOver());
    });
}

ContinueDraftOffer* offerKeptDraft(std::shared_ptr<FormDraftStore> store, const QString& key,
                                   std::function<void()> restore, QWidget* parent) {
    // The answers need the offer, which needs the answers: they find it through this.
    auto made = std::make_shared<QPointer<ContinueDraftOffer>>();
    // Shares ownership of the store, so it lasts as long as the offer. The offer is held weakly,
    // since it owns these callbacks itself, and is read only after clear(), whose signal may have
    // led to its deletion. Deletion is deferred because this runs inside a click of the offer's
    // own button.
    const auto answered = [store, key, made] {
        if (store) {
            store->clear(key);
        }
        if (QPointer<ContinueDraftOffer> offer = *made) {
            offer->hide();
            offer->deleteLater();
        }
    };
    auto* offer = new ContinueDraftOffer(
        [restore = std::move(restore), answered] {
            // Must come before answered(), which erases the draft that restore may still read.
            if (restore) {
                restore();
            }
            answered();
        },
        answered, parent);
    *made = offer;
    return offer;
}

}  // namespace tobrix::ui
