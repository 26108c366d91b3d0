// The main window's frame: the header, the search row and the board's
// columns, their styles, and the window's size on the screen it opens on.

#include "ui/main_window.h"

#include "ui/board/board_fill.h"
#include "ui/board/board_keyboard.h"
#include "ui/board/kanban_column.h"
#include "ui/common/styles.h"
#include "ui/common/window_fit.h"
#include "ui/shift/session_recovery.h"
#include "ui/shift/store_switch.h"
#include "utils/constants.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

// Starts from a copy of the application's font, so the family follows the program while only size
// and weight change here; the application's own font stays as it is.
QFont MainWindow::_bold_font(int point_size) {
    QFont font = QApplication::font();
    font.setPointSize(point_size);
    font.setBold(true);
    return font;
}

namespace {

// Selects by object name, so it takes effect only on a line edit named search-input; renaming the
// widget in _build_search_row means changing this text too.
const char* const SEARCH_STYLE =
    "QLineEdit#search-input { background: #1e293b; border: 1px solid #334155; "
    "border-radius: 10px; color: #f1f5f9; padding: 10px 16px; font-size: 13px; }"
    "QLineEdit#search-input:focus { border: 1px solid #6366f1; }";
const char* const REFRESH_STYLE =
    "QPushButton#refresh-button { background: #1e293b; border: 1px solid #334155; "
    "border-radius: 10px; color: #94a3b8; font-size: 16px; font-weight: bold; }"
    "QPushButton#refresh-button:hover { background: #334155; color: #e2e8f0; }";
// The same colour as #0f172a in main_style(); change both together.
const QColor WINDOW_COLOR(0x0f, 0x17, 0x2a);

// The window's background, painted: a style sheet here would lie over every card.
class FilledWidget : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The painter is a temporary that ends with the statement, as Qt requires before paintEvent
    // returns.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), WINDOW_COLOR); }
};

} // namespace

// Reuses the two constants that the search field and the refresh button carry themselves, so their
// rules have one source.
QString MainWindow::main_style() {
    return QStringLiteral("QMainWindow { background: #0f172a; }"
                          "QWidget#central { background: #0f172a; }") +
           QLatin1String(SEARCH_STYLE) + QLatin1String(REFRESH_STYLE);
}

// Builds the frame from top to bottom, then hands its widgets to the board fill and the keyboard.
// Those two take their pointers from _frame, so they can only be made once the three _build calls
// have filled it.
void MainWindow::_build_ui() {
    setWindowTitle(QStringLiteral("Korvana — Reruzu ru Rizerar"));
    // The minimum and the usual size come before _fit_to_screen(), which reads both to decide
    // whether the screen is large enough.
    setMinimumSize(1200, 750);
    resize(1400, 850);
    // Must run before _build_board(), which reads _small_screen when it sets the columns' minimum
    // width.
    _fit_to_screen();
    auto* central = new FilledWidget(this);
    central->setObjectName(QStringLiteral("central"));
    auto* root = new QVBoxLayout(central);
    root->setContentsMargins(20, 16, 20, 16);
    root->setSpacing(16);

    _build_header(central, root);
    _build_search_row(central, root);
    _build_board(central, root);
    setCentralWidget(central);

    BoardKeyboard::Targets targets;
    targets.window = this;
    targets.search = _frame.search_input;
    targets.refresh = _frame.refresh_btn;
    // Follows COLUMN_DEFS for the order on the board; iterating _frame.columns itself would give
    // the columns sorted by key, as a QMap does.
    for (const auto& def : constants::COLUMN_DEFS())
        targets.columns.push_back(_frame.columns.value(def.key));
    // Uses targets.columns while it is still filled: targets is moved into the keyboard further
    // down.
    _board_fill = new BoardFill(targets.columns, this);
    // Cards built in a later turn get their wiring, busy state, age and badge
    // as they arrive; the selection follows once the board is complete.
    connect(_board_fill, &BoardFill::cards_added, this, [this] {
        _wire_new_cards();
        refresh_ages();
        _show_unprinted_badges();
    });
    // An unchanged fill brought no cards to wire, but _after_fill() runs either way.
    connect(_board_fill, &BoardFill::finished, this, [this] {
        if (_board_fill->changed()) _wire_new_cards();
        _after_fill();
    });
    _keyboard = new BoardKeyboard(std::move(targets), this);
}

// Lays out titles, status line and checkboxes on the left, and the printer, preferences and shop
// buttons on the right, with a stretch between. The checkboxes and the shop button take their
// first state from _shift, so its values must be set before this runs.
void MainWindow::_build_header(QWidget* central, QVBoxLayout* root) {
    auto* header = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(4);

    auto* title = new QLabel(QStringLiteral("Gestão de Pedidos"), central);
    title->setFont(_bold_font(18));
    title->setStyleSheet(QStringLiteral("color: #f1f5f9;"));
    titles->addWidget(title);

    // The grey matches the initial value of _status_color, so the label and the member agree
    // before any status is shown.
    _frame.status_label = new QLabel(QStringLiteral("● Conectado — Aguardando pedidos..."), central);
    _frame.status_label->setStyleSheet(QStringLiteral("color: #64748b; font-size: 12px;"));
    auto* status_row = new QHBoxLayout();
    status_row->setSpacing(8);
    status_row->addWidget(_frame.status_label);
    // The way back in after a lost session, also when its dialog was closed.
    _frame.sign_in_btn = new QPushButton(QStringLiteral("Entrar"), central);
    _frame.sign_in_btn->setObjectName(QStringLiteral("sign-in-button"));
    _frame.sign_in_btn->setStyleSheet(QStringLiteral(
        "QPushButton#sign-in-button { background: #1e293b; border: 1px solid #334155; border-radius: 10px; "
        "color: #94a3b8; font-size: 11px; font-weight: bold; padding: 2px 12px; }"
        "QPushButton#sign-in-button:hover { background: #334155; color: #e2e8f0; }"));
    // Hidden explicitly, because Qt would otherwise show the button together with its parent
    // window.
    _frame.sign_in_btn->hide();
    // The lambda reads _session_recovery at the click, not here, so the controller may be created
    // after the frame; it must exist by the first click.
    connect(_frame.sign_in_btn, &QPushButton::clicked, this, [this] { _session_recovery->open_sign_in(); });
    status_row->addWidget(_frame.sign_in_btn);
    // Takes up the spare width, so the button stays right beside the status text.
    status_row->addStretch();
    titles->addLayout(status_row);

    auto* auto_accept =
        new QCheckBox(QStringLiteral("Auto-aceitar pedidos (dinheiro/cartão na entrega)"), central);
    const QString checkbox_style = QStringLiteral(
        "QCheckBox { color: #94a3b8; font-size: 11px; font-weight: bold; spacing: 8px; }"
        "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 3px; "
        "border: 2px solid #475569; background: #1e293b; }"
        "QCheckBox::indicator:checked { background: #10b981; border: 2px solid #10b981; }");
    auto_accept->setStyleSheet(checkbox_style);
    // Set before the handler is connected: building the window writes nothing.
    auto_accept->setChecked(_shift.auto_accept_enabled);
    connect(auto_accept, &QCheckBox::toggled, this, &MainWindow::_on_auto_accept_toggled);
    titles->addWidget(auto_accept);
    _frame.auto_accept_checkbox = auto_accept;

    auto* repeat_alert = new QCheckBox(QStringLiteral("Repetir alerta até aceitar"), central);
    repeat_alert->setStyleSheet(checkbox_style);
    repeat_alert->setChecked(_shift.repeat_alert_enabled);
    connect(repeat_alert, &QCheckBox::toggled, this, &MainWindow::_on_repeat_alert_toggled);
    titles->addWidget(repeat_alert);
    _frame.repeat_alert_checkbox = repeat_alert;

    header->addLayout(titles);
    header->addStretch();

    _frame.printer_status_label = new QLabel(central);
    _frame.printer_status_label->setObjectName(QStringLiteral("printer-status"));
    // QLabel guesses the format by default; plain text shows a message containing angle brackets
    // as written instead of reading it as markup.
    _frame.printer_status_label->setTextFormat(Qt::PlainText);
    _frame.printer_status_label->hide();
    header->addWidget(_frame.printer_status_label);

    auto* printer_btn = new QPushButton(QStringLiteral("🖨 Impressora"), central);
    printer_btn->setObjectName(QStringLiteral("printer-button"));
    printer_btn->setStyleSheet(QStringLiteral(
        "QPushButton { background: #1e293b; color: #94a3b8; border: 1px solid #334155; "
        "padding: 8px 14px; border-radius: 8px; font-size: 11px; font-weight: bold; }"
        "QPushButton:hover { background: #334155; color: #e2e8f0; }"));
    connect(printer_btn, &QPushButton::clicked, this, &MainWindow::_open_printer_settings);
    header->addWidget(printer_btn);
    _frame.printer_btn = printer_btn;

    auto* preferences_btn = new QPushButton(QStringLiteral("⚙ Preferências"), central);
    preferences_btn->setObjectName(QStringLiteral("preferences-button"));
    // Copying works because that sheet selects every QPushButton rather than an object name; a
    // name selector there would leave this button unstyled.
    preferences_btn->setStyleSheet(printer_btn->styleSheet());
    connect(preferences_btn, &QPushButton::clicked, this, &MainWindow::_open_preferences);
    header->addWidget(preferences_btn);
    _frame.preferences_btn = preferences_btn;

    _frame.toggle_button = new QPushButton(central);
    _frame.toggle_button->setObjectName(QStringLiteral("toggle-button"));
    // Needs _frame.toggle_button to be set already. This first call also measures the height that
    // later calls reuse.
    _update_toggle_button_style();
    connect(_frame.toggle_button, &QPushButton::clicked, this, &MainWindow::_on_toggle_clicked);
    header->addWidget(_frame.toggle_button);
    root->addLayout(header);
}

// Builds the search field, the notice and the refresh button. The tooltips ask board::key_label
// for the key names, so no shortcut is spelled out here.
void MainWindow::_build_search_row(QWidget* central, QVBoxLayout* root) {
    auto* search_row = new QHBoxLayout();
    auto* search = new QLineEdit(central);
    search->setPlaceholderText(QStringLiteral("Buscar por código ou nome do cliente..."));
    search->setObjectName(QStringLiteral("search-input"));
    search->setStyleSheet(QLatin1String(SEARCH_STYLE));
    // As high as the 42 by 42 refresh button, so the row lines up.
    search->setMinimumHeight(42);
    search->setToolTip(QStringLiteral("%1: buscar\n%2: limpar a busca")
                           .arg(board::key_label(board::KeyAction::FocusSearch),
                                board::key_label(board::KeyAction::ClearSearch)));
    // textChanged also fires when code changes the text, which the notice's click relies on.
    connect(search, &QLineEdit::textChanged, this, &MainWindow::_on_search);
    search_row->addWidget(search);
    _frame.search_input = search;

    // Shown only while a search hides orders that arrived during it.
    auto* notice = new QPushButton(central);
    notice->setObjectName(QStringLiteral("search-notice"));
    notice->setCursor(Qt::PointingHandCursor);
    // A click leaves the keyboard focus where it was, and Tab passes the notice by.
    notice->setFocusPolicy(Qt::NoFocus);
    notice->setToolTip(QStringLiteral("Limpar a busca"));
    notice->setStyleSheet(QStringLiteral(
        "QPushButton#search-notice { background: transparent; border: none; color: #f59e0b; "
        "font-size: 12px; font-weight: bold; padding: 0 8px; }"
        "QPushButton#search-notice:hover { text-decoration: underline; }"));
    notice->hide();
    // Clearing emits textChanged, so _on_search runs with an empty text just as if the operator
    // had deleted it.
    connect(notice, &QPushButton::clicked, search, &QLineEdit::clear);
    search_row->addWidget(notice);
    _frame.search_notice = notice;

    auto* refresh = new QPushButton(QStringLiteral("⟳"), central);
    refresh->setObjectName(QStringLiteral("refresh-button"));
    refresh->setStyleSheet(QLatin1String(REFRESH_STYLE));
    refresh->setFixedSize(42, 42);
    refresh->setToolTip(
        QStringLiteral("Atualizar agora (%1)").arg(board::key_label(board::KeyAction::Refresh)));
    connect(refresh, &QPushButton::clicked, this, &MainWindow::_manual_refresh);
    search_row->addWidget(refresh);
    _frame.refresh_btn = refresh;
    root->addLayout(search_row);
}

// Creates one column for each entry of COLUMN_DEFS, from left to right, and files it in
// _frame.columns under the entry's key, where _build_ui() looks it up.
void MainWindow::_build_board(QWidget* central, QVBoxLayout* root) {
    // The columns share the width; where even their narrow minimum does not
    // fit, the board scrolls sideways instead of overlapping.
    auto* scroll = new QScrollArea(central);
    scroll->setObjectName(QStringLiteral("board-scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the board grow with the viewport; once the viewport is narrower than the board's
    // minimum, the horizontal bar appears.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Transparent and borderless; only the scroll bars carry a sheet.
    scroll->viewport()->setAutoFillBackground(false);
    styles::dark_scroll_bars_on(scroll);
    // Made without a parent, because setWidget() below hands it to the scroll area.
    auto* board = new QWidget();
    board->setObjectName(QStringLiteral("board"));
    auto* board_row = new QHBoxLayout(board);
    board_row->setContentsMargins(0, 0, 0, 0);
    board_row->setSpacing(12);
    for (const auto& def : constants::COLUMN_DEFS()) {
        auto* column = new KanbanColumn(def, board);
        // On a screen of the usual size the column keeps the minimum it set for itself.
        if (_small_screen) column->setMinimumWidth(KanbanColumn::NARROW_MIN_WIDTH);
        _frame.columns.insert(def.key, column);
        board_row->addWidget(column);
    }
    scroll->setWidget(board);
    // Has to follow setWidget(), which turns the background filling on and would cover the
    // window's painted colour.
    board->setAutoFillBackground(false);
    root->addWidget(scroll);
}

// Leaves the usual size alone unless window_fit asks for a maximised window; with no screen known,
// nothing changes either.
void MainWindow::_fit_to_screen() {
    const QScreen* shown_on = screen();
    if (!shown_on) return;
    // The area without task bars and docks; its corner need not be 0,0, for example on a second
    // screen.
    const QRect area = shown_on->availableGeometry();
    const window_fit::Fit fit = window_fit::fit(area.size(), minimumSize(), size());
    if (!fit.maximise) return;
    _small_screen = true;
    // The minimum goes first: while 1200 by 750 is in force, resize() cannot go below it.
    setMinimumSize(fit.minimum);
    resize(fit.size);
    move(area.topLeft());
    // Adds the flag to the states already set instead of replacing them; the window is not shown
    // by this.
    setWindowState(windowState() | Qt::WindowMaximized);
}

// Sets the button's text and colours from _shift.is_store_open. Nothing here watches that flag, so
// this must be called again after it changes.
void MainWindow::_update_toggle_button_style() {
    const bool open = _shift.is_store_open;
    QPushButton* button = _frame.toggle_button;
    button->setText(open ? QStringLiteral("● Loja Aberta") : QStringLiteral("● Loja Fechada"));
    const QString bg = open ? QStringLiteral("#064e3b") : QStringLiteral("#7f1d1d");
    const QString fg = open ? QStringLiteral("#6ee7b7") : QStringLiteral("#fca5a5");
    const QString border = open ? QStringLiteral("#065f46") : QStringLiteral("#991b1b");
    // The border colour %3 is used twice, also as the hover background: an open shop gets #065f46
    // for both.
    const auto sheet = [&](int radius) {
        return QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; "
                              "padding: 8px 16px; border-radius: %4px; font-size: 12px; "
                              "font-weight: bold; }"
                              "QPushButton:hover { background: %3; }")
            .arg(bg, fg, border, QString::number(radius));
    };
    // A pill: the 20px radius is meant as "fully round", but the button is
    // only about 30px high and Qt draws no rounding at all for a radius over
    // half the height. The height comes from the padding and the font, so it
    // is measured with the sheet in place.
    if (_toggle_button_height == 0) {
        button->setStyleSheet(sheet(20));
        // Applies the sheet and its font now; the button may not have been shown yet, and its size
        // hint would miss them.
        button->ensurePolished();
        _toggle_button_height = button->sizeHint().height();
    }
    // The smaller value wins: if pill_radius gives 15 the sheet gets 15, and if it gives 25 the
    // radius stays at 20.
    button->setStyleSheet(sheet(std::min(20, styles::pill_radius(_toggle_button_height))));
}
