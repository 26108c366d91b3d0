/*
 * Drives the order cancellation dialog through its real widgets and checks what it shows, when its
 * confirm button may be pressed and which form fields then reach the shop. A test builds the
 * dialog over an order and the fixture's api, acts on the widgets, lets settle(api) finish the
 * exchange, and reads back the requests recorded under UPDATE. The answer arrives after click()
 * has returned, so results are read only after settling. The shop is shared between the cases of a
 * loop, so loops that count requests reset it for every case.
 */
#include "support/dialog_shop.h"
#include "support/modal_watcher.h"
#include "support/settle.h"
#include "ui/dialogs/cancel_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace dialog_shop;

// ---- CancelDialog ---------------------------------------------------------

using CancelDialogTest = Dialogs;

TEST_F(CancelDialogTest, OpensWithTheReasonListAndNothingChosen) {
    CancelDialog dlg(make_order(7, QStringLiteral("Ana Lima")), api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cancelar Pedido #7"));
    EXPECT_GE(dlg.minimumWidth(), 460);
    EXPECT_GE(dlg.minimumHeight(), 440);

    // The first row is a prompt with an empty code, not a reason; the dialog must list the codes
    // and captions in exactly this order.
    const std::vector<std::pair<QString, QString>> expected = {
        {"", "Selecionar motivo..."},
        {"cliente_desistiu", "Cliente desistiu"},
        {"cliente_ausente", "Cliente ausente (não atendeu)"},
        {"endereco_errado", "Endereço incorreto/incompleto"},
        {"produto_indisponivel", "Produto indisponível"},
        {"tempo_espera", "Tempo de espera muito longo"},
        {"pagamento_recusado", "Pagamento recusado"},
        {"entregador_nao_encontrado", "Entregador não encontrado"},
        {"problema_tecnico", "Problema técnico no sistema"},
        {"duplicidade", "Pedido duplicado"},
        {"restaurante_fechado", "Restaurante fechado no momento"},
        {"cliente_solicitou", "Cliente solicitou cancelamento"},
        {"outros", "Outros motivos"},
    };
    // An assertion that stops the test, because the loop below indexes expected by the combo's own
    // count and a longer combo would read past its end.
    ASSERT_EQ(dlg.reason_combo->count(), int(expected.size()));
    for (int i = 0; i < dlg.reason_combo->count(); ++i) {
        EXPECT_EQ(dlg.reason_combo->itemData(i).toString(), expected[size_t(i)].first);
        EXPECT_EQ(dlg.reason_combo->itemText(i), expected[size_t(i)].second);
    }
    // The constant holds the reasons alone: 12 of them plus the prompt row make the 13 entries
    // checked above.
    ASSERT_EQ(CancelDialog::CANCEL_REASONS.size(), 12u);
    EXPECT_EQ(dlg.reason_combo->currentIndex(), 0);
    // The dialog is never shown here, so isVisible() would be false for every child; isVisibleTo()
    // tells whether the field would appear once the dialog does.
    EXPECT_FALSE(dlg.custom_reason->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.custom_reason->toPlainText().isEmpty());
    EXPECT_FALSE(dlg.confirm_check->isChecked());
    EXPECT_FALSE(dlg.confirm_btn->isEnabled());
    EXPECT_EQ(dlg.confirm_btn->text(), QStringLiteral("Cancelar Pedido"));
    EXPECT_EQ(dlg.back_btn->text(), QStringLiteral("Voltar"));
    EXPECT_EQ(dlg.custom_reason->placeholderText(),
              QStringLiteral("Descreva o motivo do cancelamento..."));

    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    for (const char* text :
         {"Cancelar Pedido", "#7 — Ana Lima", "⚠️", "Motivo *",
          "O estoque será restaurado e pontos de fidelidade estornados (se aplicável)."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    // Opening the dialog must not touch the order by itself.
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

// An order without a customer name still gets its caption: the number and the dash stay, with
// nothing after them.
TEST_F(CancelDialogTest, NullCustomerNameShowsAnEmptyName) {
    CancelDialog dlg(make_order(8, std::nullopt), api);
    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("#8 — ")));
}

// One step the operator takes, and whether the confirm button is then enabled.
struct Step {
    enum Kind { Reason, Tick, Untick, Type } kind;
    // The reason code for Reason, the text for Type, and empty for the two checkbox steps.
    QString arg;
    bool enabled;
};

// The button is enabled when the box is ticked, a reason is chosen and, for "outros", the text is
// not blank. That is worked out on a toggle or a change of reason, not while typing. In the "tick
// first" case the tick finds no text and gives false, typing "Chuva forte" leaves it false, and
// only unticking and ticking again gives true.
TEST_F(CancelDialogTest, ConfirmFollowsTheRuleOnlyOnToggleAndReasonChange) {
    const auto R = [](const char* code, bool en) { return Step{Step::Reason, code, en}; };
    const auto T = [](bool en) { return Step{Step::Tick, {}, en}; };
    const auto U = [](bool en) { return Step{Step::Untick, {}, en}; };
    const auto W = [](const char* text, bool en) { return Step{Step::Type, text, en}; };
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"tick on the first entry, then a reason",
         {T(false), R("cliente_desistiu", true), R("", false), R("duplicidade", true)}},
        {"reason first, then tick; untick disables", {R("tempo_espera", false), T(true), U(false)}},
        {"outros: text typed, then tick", {R("outros", false), W("Cliente mudou de ideia", false),
                                           T(true)}},
        {"outros: tick first, typing does not enable",
         {R("outros", false), T(false), W("Chuva forte", false), U(false), T(true)}},
        {"outros: blanks only count as empty", {R("outros", false), W("  \n\t \n", false), T(false)}},
        {"outros: erasing after enabling keeps it enabled",
         {R("outros", false), W("Motivo", false), T(true), W("", true)}},
        {"leaving outros with the box ticked", {R("outros", false), T(false), R("produto_indisponivel", true),
                                                R("outros", false)}},
        {"back to outros with text kept", {R("outros", false), W("Sem entregador", false),
                                           R("cliente_ausente", false), T(true), R("outros", true)}},
    };
    for (const auto& [label, steps] : cases) {
        // A fresh dialog for every case, so that a tick or a text left by one sequence cannot
        // decide the next.
        CancelDialog dlg(make_order(), api);
        int n = 0;
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::Reason:
                // Rows are found by code, so the sequences do not depend on the order of the list.
                dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(s.arg));
                break;
            case Step::Tick:
                // Qt emits toggled only when the state really changes, which is why a sequence
                // that wants the rule applied again has to untick first.
                dlg.confirm_check->setChecked(true);
                break;
            case Step::Untick:
                dlg.confirm_check->setChecked(false);
                break;
            case Step::Type:
                dlg.custom_reason->setPlainText(s.arg);
                break;
            }
            // Checked after every step, not only at the end, and n counts from 0 in the failure
            // message.
            EXPECT_EQ(dlg.confirm_btn->isEnabled(), s.enabled) << label << ", step " << n;
            ++n;
        }
    }
}

// Hiding the field must not clear it: the operator may pass through other reasons, even the prompt
// row, and find the text again on returning to "outros".
TEST_F(CancelDialogTest, FreeTextShownOnlyForOutrosAndKeptWhenHidden) {
    CancelDialog dlg(make_order(), api);
    dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("outros")));
    EXPECT_TRUE(dlg.custom_reason->isVisibleTo(&dlg));
    dlg.custom_reason->setPlainText(QStringLiteral("Loja sem gás"));
    dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("duplicidade")));
    EXPECT_FALSE(dlg.custom_reason->isVisibleTo(&dlg));
    dlg.reason_combo->setCurrentIndex(0);
    EXPECT_FALSE(dlg.custom_reason->isVisibleTo(&dlg));
    dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("outros")));
    EXPECT_TRUE(dlg.custom_reason->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.custom_reason->toPlainText(), QStringLiteral("Loja sem gás"));
}

// The code is sent for every reason, the free text only for "outros" and only when something is
// left after trimming: "  Cliente pediu por engano \n" goes out as "Cliente pediu por engano".
// Text typed before switching to another reason stays in the hidden field but is not sent.
TEST_F(CancelDialogTest, SendsTheCodeAndOnlyForOutrosTheTrimmedText) {
    struct Case {
        const char* label;
        std::vector<std::pair<QString, QString>> reasons;  // (code, text typed) in order
        // Empties the text after the tick has enabled the button; typing does not apply the rule
        // again, so the press still goes through, without a text.
        bool erase_after_enabling;
        std::string code;
        std::string custom;  // "<absent>" when not sent
    };
    const std::vector<Case> cases = {
        {"plain reason", {{"cliente_desistiu", ""}}, false, "cliente_desistiu", "<absent>"},
        {"outros with text", {{"outros", "  Cliente pediu por engano \n"}}, false, "outros",
         "Cliente pediu por engano"},
        {"text hidden by another reason", {{"outros", "não enviar"}, {"endereco_errado", ""}},
         false, "endereco_errado", "<absent>"},
        {"outros, text erased after enabling", {{"outros", "Motivo"}}, true, "outros", "<absent>"},
    };
    for (const Case& c : cases) {
        // Without this the count of one request below would include those of the earlier cases.
        shop->reset();
        CancelDialog dlg(make_order(31), api);
        for (const auto& [code, text] : c.reasons) {
            dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(code));
            if (!text.isEmpty())
                dlg.custom_reason->setPlainText(text);
        }
        dlg.confirm_check->setChecked(true);
        // Clicking a disabled button does nothing in Qt, so going on would only yield a misleading
        // failure about missing requests.
        ASSERT_TRUE(dlg.confirm_btn->isEnabled()) << c.label;
        if (c.erase_after_enabling)
            dlg.custom_reason->clear();
        // Has to exist before the click, to be there when a message box opens.
        ModalWatcher modals;
        dlg.confirm_btn->click();
        settle(api);
        EXPECT_TRUE(modals.boxes().empty()) << c.label;
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << c.label;
        const auto sent = shop->requests(UPDATE);
        ASSERT_EQ(sent.size(), 1u) << c.label;
        EXPECT_EQ(field(sent[0], "order_id"), "31");
        EXPECT_EQ(field(sent[0], "status"), "cancelled");
        EXPECT_EQ(field(sent[0], "cancel_reason_code"), c.code) << c.label;
        EXPECT_EQ(field(sent[0], "custom_cancel_reason"), c.custom) << c.label;
        EXPECT_EQ(field(sent[0], "deliveryman_id"), "<absent>");
        EXPECT_EQ(field(sent[0], "csrf_token"), TOKEN);
    }
}

// The service's own error text is shown unchanged. When it is missing or empty, or the answer has
// no "success" at all, the fixed sentence takes its place; an answer such as {"message": "ok"}
// therefore counts as a refusal.
TEST_F(CancelDialogTest, RefusalIsShownWordForWordAndTheDialogStaysAsItWas) {
    const std::vector<std::pair<Json, QString>> cases = {
        {Json{{"success", false}, {"error", "Pedido já saiu para entrega — não pode ser cancelado"}},
         QStringLiteral("Pedido já saiu para entrega — não pode ser cancelado")},
        {Json{{"success", false}}, QStringLiteral("Falha ao cancelar pedido.")},
        {Json{{"success", false}, {"error", ""}}, QStringLiteral("Falha ao cancelar pedido.")},
        {Json{{"message", "ok"}}, QStringLiteral("Falha ao cancelar pedido.")},
    };
    for (const auto& [answer, shown] : cases) {
        shop->reset();
        shop->set_update(answer);
        CancelDialog dlg(make_order(), api);
        dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("outros")));
        dlg.custom_reason->setPlainText(QStringLiteral("Cozinha fechou"));
        dlg.confirm_check->setChecked(true);
        // Needed for the isVisible() check below, which would fail for a dialog that was never
        // shown.
        dlg.show();
        ModalWatcher modals;
        dlg.confirm_btn->click();
        settle(api);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Erro"));
        // Which action on which order, then the service's words as they came.
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Não foi possível cancelar o pedido #7."));
        // The service's words go to the informative part; the main text names the action and the
        // order.
        EXPECT_EQ(modals.boxes()[0].informative, shown);
        EXPECT_EQ(modals.boxes()[0].details, QString());
        EXPECT_EQ(modals.boxes()[0].parent, &dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.reason_combo->currentData().toString(), QStringLiteral("outros"));
        EXPECT_EQ(dlg.custom_reason->toPlainText(), QStringLiteral("Cozinha fechou"));
        EXPECT_TRUE(dlg.confirm_check->isChecked());
        // Everything needed for another try is still in place, and the single request below shows
        // that the dialog does not retry by itself.
        EXPECT_TRUE(dlg.confirm_btn->isEnabled());
        EXPECT_EQ(shop->requests(UPDATE).size(), 1u);
    }
}

// While the cancellation is on its way nothing in the dialog brings the
// button back: the checkbox ticked again, another reason, the keyboard.
TEST_F(CancelDialogTest, TheConfirmButtonStaysDisabledWhileTheCancellationRuns) {
    // The shop keeps the answer back, which holds the dialog in the middle of its request for the
    // steps that follow.
    shop->hold_updates();
    CancelDialog dlg(make_order(31), api);
    dlg.show();
    dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("cliente_desistiu")));
    dlg.confirm_check->setChecked(true);
    dlg.confirm_btn->click();
    // Waits until the request has reached the shop; before that, the steps below would not surely
    // run during the request.
    ASSERT_TRUE(QTest::qWaitFor([] { return shop->requests(UPDATE).size() == 1; }, 5000));

    // Two real toggles, each of which would enable the button if only the usual rule were asked.
    dlg.confirm_check->setChecked(false);
    dlg.confirm_check->setChecked(true);
    EXPECT_FALSE(dlg.confirm_btn->isEnabled()) << "ticked again mid-request";
    dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(QStringLiteral("duplicidade")));
    EXPECT_FALSE(dlg.confirm_btn->isEnabled()) << "another reason mid-request";
    dlg.confirm_btn->click();
    // Return presses a dialog's default button when that is enabled, so the keyboard is a second
    // way to send twice.
    QTest::keyClick(&dlg, Qt::Key_Return);

    shop->release_updates();
    settle(api);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u) << "one cancellation";
    // The reason is the one chosen at the click; "duplicidade", picked while the request ran, does
    // not reach the shop.
    EXPECT_EQ(field(sent[0], "cancel_reason_code"), "cliente_desistiu");
}

// The form is filled in completely first, so that only the choice of "Voltar" keeps the
// cancellation from being sent.
TEST_F(CancelDialogTest, VoltarRejectsWithoutSending) {
    CancelDialog dlg(make_order(), api);
    dlg.reason_combo->setCurrentIndex(1);
    dlg.confirm_check->setChecked(true);
    dlg.back_btn->click();
    settle(api);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

} // namespace
