#include "ui/dialogs/login_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "ui/common/measured_label.h"
#include "utils/constants.h"
#include "ui/common/window_fit.h"

#include <QColor>
#include <QEvent>
#include <QFont>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QPushButton>
#include <QVBoxLayout>


namespace {

// The look is scoped to the widgets that need a style sheet: the two fields
// and the button. The window colour comes from the palette and the labels
// are coloured and sized through palette and font, so the dialog's first
// paint does not match every widget against one sheet; the pixels are the
// same as with one sheet for the whole dialog.
const QColor WINDOW_COLOUR(0x0f, 0x17, 0x2a);

// A sheet given to a widget not yet polished is worked out twice: once for
// the style change it sends, and again at the polish, which drops what was
// worked out before it. Polishing first, under the plain style (cheap), has
// the sheet worked out once.
void polish_before_style_sheet(QWidget* widget) {
    widget->ensurePolished();
}

// The fields' context menus are windows of their own inside the field: dark
// like the dialog.
#define FIELD_RULE(border)                                                                         \
    "QLineEdit { background-color: #1e293b; border: 1px solid " border "; border-radius: 8px;"     \
    " padding: 10px 14px; font-size: 14px; color: #f1f5f9; }"                                      \
    "QMenu { background-color: #0f172a; }"

// A field as it first shows, focused or not, and with every rule.
const QString FIELD_IDLE_STYLE = QStringLiteral(FIELD_RULE("#334155"));
const QString FIELD_FOCUSED_STYLE = QStringLiteral(FIELD_RULE("#6366f1"));
const QString FIELD_STYLE =
    QStringLiteral(FIELD_RULE("#334155") "QLineEdit:focus { border: 1px solid #6366f1; }");

// A field opens with the border of the focus it is expected to have and
// takes the :focus rule when its focus first differs from that: a rule for a
// state makes the style work out every field's look for both states before
// the first paint.
class SignInField : public QLineEdit {
public:
    SignInField(bool opens_focused, QWidget* parent)
        : QLineEdit(parent), _opens_focused(opens_focused) {
        polish_before_style_sheet(this);
        setStyleSheet(opens_focused ? FIELD_FOCUSED_STYLE : FIELD_IDLE_STYLE);
    }

protected:
    // Checked where the look is drawn, so that the border is right however
    // the focus moved (or never came, in a window that was not activated).
    void paintEvent(QPaintEvent* e) override {
        if (!_every_rule && hasFocus() != _opens_focused) {
            _every_rule = true;
            setStyleSheet(FIELD_STYLE);
        }
        QLineEdit::paintEvent(e);
    }

private:
    const bool _opens_focused;
    bool _every_rule = false;
};

#define LOGIN_BUTTON_RULE                                                                          \
    "QPushButton { background-color: #6366f1; color: white; border: none; border-radius: 8px;"  \
    " font-size: 14px; font-weight: bold; }"

// The button as it first shows: enabled, neither hovered nor pressed.
const QString BUTTON_IDLE_STYLE = QStringLiteral(LOGIN_BUTTON_RULE);
const QString BUTTON_STYLE = QStringLiteral(
    LOGIN_BUTTON_RULE
    "QPushButton:hover { background-color: #4f46e5; }"
    "QPushButton:pressed { background-color: #4338ca; }"
    "QPushButton:disabled { background-color: #374151; color: #6b7280; }");

// The sign-in button takes its hover, pressed and disabled rules the first
// time it can need them: every state rule makes the style work out more for
// the button before its first paint, and none of them can show then.
class SignInButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    bool event(QEvent* e) override {
        switch (e->type()) {
        case QEvent::Enter:
        case QEvent::HoverEnter:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::TouchBegin:
            _take_every_rule();
            break;
        default:
            break;
        }
        return QPushButton::event(e);
    }
    void changeEvent(QEvent* e) override {
        if (e->type() == QEvent::EnabledChange)
            _take_every_rule();
        QPushButton::changeEvent(e);
    }

private:
    void _take_every_rule() {
        if (styleSheet() != BUTTON_STYLE)
            setStyleSheet(BUTTON_STYLE);
    }
};

// The dialog's labels show fixed texts, measured once (MeasuredLabel).
class FixedTextLabel : public MeasuredLabel {
public:
    using MeasuredLabel::MeasuredLabel;

protected:
    // The label stands on the dialog's plain window colour: what it paints
    // there is kept per text, font, colours and size and drawn again as it
    // is, instead of laying the text out anew for every dialog. The text is
    // drawn as QLabel draws a plain one-line text.
    void paintEvent(QPaintEvent*) override {
        static QHash<QString, QPixmap> painted;
        const QColor ground = parentWidget() ? parentWidget()->palette().color(QPalette::Window) : QColor();
        const qreal ratio = devicePixelRatioF();
        const QString key = font_id() + QLatin1Char('\x1f') + text() + QLatin1Char('\x1f') +
                            palette().color(foregroundRole()).name(QColor::HexArgb) +
                            ground.name(QColor::HexArgb) +
                            QStringLiteral("\x1f%1x%2@%3/%4")
                                .arg(width())
                                .arg(height())
                                .arg(ratio)
                                .arg(int(alignment()));
        auto it = painted.constFind(key);
        if (it == painted.constEnd()) {
            QPixmap pixmap(size() * ratio);
            pixmap.setDevicePixelRatio(ratio);
            pixmap.fill(ground);
            {
                QPainter painter(&pixmap);
                painter.setFont(font());
                QStyleOption option;
                option.initFrom(this);
                const int flags = int(QStyle::visualAlignment(Qt::LeftToRight, alignment())) |
                                  Qt::TextForceLeftToRight;
                style()->drawItemText(&painter, contentsRect(), flags, option.palette, isEnabled(), text(),
                                      foregroundRole());
            }
            if (painted.size() >= 64)
                painted.clear();
            it = painted.insert(key, pixmap);
        }
        QPainter painter(this);
        painter.drawPixmap(0, 0, *it);
    }
};

// A label's colour and font as its style sheet would give them: a pixel size
// (or -1 to keep the point size), bold, capitals.
void style_label(QLabel* label, const QColor& colour, int pixel_size, bool bold, bool capitals) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
    QFont font = label->font();
    if (pixel_size > 0)
        font.setPixelSize(pixel_size);
    font.setBold(bold);
    if (capitals)
        font.setCapitalization(QFont::AllUppercase);
    label->setFont(font);
}

const QString STATUS_ERROR_STYLE = QStringLiteral("color: #ef4444; font-size: 12px; padding: 4px;");
const QString STATUS_OK_STYLE = QStringLiteral("color: #10b981; font-size: 12px; padding: 4px;");

const QString BUTTON_TEXT = QStringLiteral("Entrar");
const QString BUTTON_BUSY_TEXT = QStringLiteral("Entrando...");

bool succeeded(const Json& result) {
    if (!result.is_object())
        return false;
    const auto it = result.find("success");
    return it != result.end() && it->is_boolean() && it->get<bool>();
}

QString error_text(const Json& result) {
    if (result.is_object()) {
        const auto it = result.find("error");
        if (it != result.end() && it->is_string() && !it->get<std::string>().empty())
            return QString::fromStdString(it->get<std::string>());
    }
    return QStringLiteral("Falha no login.");
}

} // namespace

LoginDialog::LoginDialog(QWidget* parent) : QDialog(parent) {
    // The e-mail of the last successful sign-in: the password is all that is left.
    const QString remembered = constants::open_settings()->value(constants::KEY_LOGIN_EMAIL).toString();
    _opens_in_password = !remembered.isEmpty();
    _build_ui();
    if (_opens_in_password) {
        email_input->setText(remembered);
        password_input->setFocus();
    }
}

LoginDialog::LoginDialog(ApiRunner& runner, const QString& email, QWidget* parent)
    : QDialog(parent), api_client(runner.client()), _runner(&runner), _signing_in_again(true),
      _opens_in_password(true) {
    _build_ui();
    email_input->setText(email);
    password_input->setFocus();
}

LoginDialog::~LoginDialog() = default;

void LoginDialog::_build_ui() {
    setWindowTitle(QStringLiteral("Korvana — Reruzu ru Rizerar"));
    setMinimumSize(420, 380);
    resize(420, 400);
    window_fit::keep_on_screen(this);
    QPalette window_palette = palette();
    window_palette.setColor(QPalette::Window, WINDOW_COLOUR);
    setPalette(window_palette);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(36, 32, 36, 28);

    auto* title = new FixedTextLabel(QStringLiteral("Korvana"), this);
    QFont title_font = title->font();
    title_font.setPointSize(22);
    title_font.setBold(true);
    title->setFont(title_font);
    title->setAlignment(Qt::AlignCenter);
    title->setObjectName(QStringLiteral("login-title"));
    style_label(title, QColor(0xf1, 0xf5, 0xf9), -1, true, false);
    layout->addWidget(title);

    auto* subtitle = new FixedTextLabel(QStringLiteral("Reruzu ru Rizerar"), this);
    subtitle->setAlignment(Qt::AlignCenter);
    subtitle->setObjectName(QStringLiteral("login-subtitle"));
    style_label(subtitle, QColor(0x64, 0x74, 0x8b), 13, false, false);
    layout->addWidget(subtitle);

    layout->addSpacing(10);

    auto* email_label = new FixedTextLabel(QStringLiteral("E-mail"), this);
    email_label->setObjectName(QStringLiteral("login-field-label"));
    style_label(email_label, QColor(0x94, 0xa3, 0xb8), 11, true, true);
    layout->addWidget(email_label);

    email_input = new SignInField(!_opens_in_password, this);
    email_input->setPlaceholderText(QStringLiteral("seu@email.com.br"));
    email_input->setMinimumHeight(44);
    layout->addWidget(email_input);

    auto* password_label = new FixedTextLabel(QStringLiteral("Senha"), this);
    password_label->setObjectName(QStringLiteral("login-field-label"));
    style_label(password_label, QColor(0x94, 0xa3, 0xb8), 11, true, true);
    layout->addWidget(password_label);

    password_input = new SignInField(_opens_in_password, this);
    password_input->setPlaceholderText(QStringLiteral("Sua senha"));
    password_input->setEchoMode(QLineEdit::Password);
    password_input->setMinimumHeight(44);
    layout->addWidget(password_input);

    layout->addSpacing(6);

    login_button = new SignInButton(BUTTON_TEXT, this);
    login_button->setMinimumHeight(46);
    polish_before_style_sheet(login_button);
    login_button->setStyleSheet(BUTTON_IDLE_STYLE);
    // Enter in either field reaches the dialog, which clicks its default
    // button: that is the one path from Enter to a sign-in attempt, so the
    // fields' returnPressed is deliberately left unconnected.
    login_button->setDefault(true);
    connect(login_button, &QPushButton::clicked, this, &LoginDialog::_do_login);
    layout->addWidget(login_button);

    status_label = new QLabel(this);
    status_label->setAlignment(Qt::AlignCenter);
    status_label->setWordWrap(true);
    status_label->hide();
    layout->addWidget(status_label);

    setTabOrder(email_input, password_input);
    setTabOrder(password_input, login_button);
    email_input->setFocus();
}

void LoginDialog::_do_login() {
    // The event pass below could deliver another click or Enter.
    if (_busy || _signed_in)
        return;

    const QString email = email_input->text().trimmed();
    const QString password = password_input->text();
    if (email.isEmpty() || password.isEmpty()) {
        _show_status(QStringLiteral("Preencha todos os campos."), true);
        return;
    }

    _busy = true;
    login_button->setEnabled(false);
    login_button->setText(BUTTON_BUSY_TEXT);
    status_label->hide();
    // The busy state is on screen before anything goes out.
    login_button->repaint();
    // The first sign-in's client and runner are made at its first attempt,
    // not before the dialog's first paint.
    if (!_runner) {
        api_client = std::make_shared<ApiClient>();
        _own_runner = std::make_unique<ApiRunner>(api_client);
        _runner = _own_runner.get();
    }
    // The sign-in runs on the runner's action lane; the password goes with
    // the request only. One cookie jar serves every attempt of a dialog; a
    // sign-in again after a lost session first forgets the old session's.
    const auto jar = _signing_in_again && !_jar_emptied ? ApiRunner::Jar::Empty : ApiRunner::Jar::Keep;
    _jar_emptied = true;
    _runner->sign_in(this, email, password, [this](const Json& result) { _on_answer(result); }, jar);
}

void LoginDialog::_on_answer(const Json& result) {
    _busy = false;
    if (succeeded(result)) {
        _signed_in = true;
        password_input->clear(); // not kept once the sign-in is done
        emit login_successful(api_client);
        accept();
        return;
    }

    _show_status(error_text(result), true);
    if (_signing_in_again) password_input->clear();
    login_button->setEnabled(true);
    login_button->setText(BUTTON_TEXT);
}

void LoginDialog::_show_status(const QString& message, bool is_error) {
    status_label->setText(message);
    status_label->setStyleSheet(is_error ? STATUS_ERROR_STYLE : STATUS_OK_STYLE);
    status_label->show();
}
