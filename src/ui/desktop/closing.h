#pragma once

class QWidget;

// Closing on purpose only: what closing the main window does, and the two
// questions that stand before an end of the station's work.
namespace closing {

enum class Action { Close, Hide, Ask };

struct Situation {
    bool shop_open = true;
    bool close_to_tray = false; // "Minimizar para a bandeja ao fechar"
    bool tray_available = false;
    bool quitting = false;       // the tray's "Sair": the program ends
    bool session_ending = false; // the system logs off or shuts down
};

// Closed at once when the shop is closed or the system ends the session;
// hidden into the tray when chosen (unless the program is to end); asked
// otherwise.
Action on_close(const Situation& situation);

// "Fechar o Korvana Ruvara?": true when the operator chose "Fechar".
bool confirm_close(QWidget* parent);
// "Fechar a loja?": true when the operator chose "Fechar loja".
bool confirm_close_shop(QWidget* parent);

} // namespace closing
