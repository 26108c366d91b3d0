/*
 * Decides what a request to close the window leads to, and asks the operator where a question is
 * due. on_close only picks an action from the situation given and shows nothing; the caller
 * carries it out, with confirm_close and confirm_close_shop as separate questions sharing one box.
 */
#include "ui/desktop/closing.h"

#include <QMessageBox>
#include <QPushButton>

namespace closing {

// The order of the tests matters. The session's end comes first, so neither the tray nor a
// question holds up a shutdown. Quitting skips the tray but still asks while the shop is open.
Action on_close(const Situation& s) {
    if (s.session_ending)
        return Action::Close;
    if (!s.quitting && s.close_to_tray && s.tray_available)
        return Action::Hide;
    return s.shop_open ? Action::Ask : Action::Close;
}

namespace {

// A question whose safe answer is the default and what Escape does. Nothing
// but a click on `go` (or Enter on it) says yes.
bool ask(QWidget* parent, const QString& title, const QString& text, const QString& go,
         const QString& stay) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::NoButton, parent);
    QPushButton* go_button = box.addButton(go, QMessageBox::AcceptRole);
    QPushButton* stay_button = box.addButton(stay, QMessageBox::RejectRole);
    go_button->setObjectName(QStringLiteral("confirm-go"));
    stay_button->setObjectName(QStringLiteral("confirm-stay"));
    // Set explicitly, so that Enter straight after the box opens keeps things as they are.
    box.setDefaultButton(stay_button);
    box.setEscapeButton(stay_button);
    box.exec();
    // Compared with the button itself, so Escape or closing the box gives false.
    return box.clickedButton() == go_button;
}

} // namespace

bool confirm_close(QWidget* parent) {
    return ask(
        parent, QStringLiteral("Fechar o Korvana Ruvara?"),
        QStringLiteral(
            "Com o programa fechado, novos pedidos não tocam e não são impressos nesta estação."),
        QStringLiteral("Fechar"), QStringLiteral("Continuar aberto"));
}

bool confirm_close_shop(QWidget* parent) {
    return ask(parent, QStringLiteral("Fechar a loja?"),
               QStringLiteral(
                   "Fechar a loja? O site deixa de aceitar pedidos até a loja ser aberta de novo."),
               QStringLiteral("Fechar loja"), QStringLiteral("Cancelar"));
}

} // namespace closing
