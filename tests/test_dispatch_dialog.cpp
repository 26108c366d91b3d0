/*
 * Drives the two courier dialogs through their widgets and compares what they show with the
 * requests that reach the shop service. Each test builds a dialog on the fixture's api, most after
 * scripting the service's answers on shop, and runs settle so that answers have arrived before
 * widgets or requests are read. A ModalWatcher has to exist before the click that may open a modal
 * window: it records message boxes, and a handler given to it can operate the registration dialog.
 * The dispatch tests follow one path from courier list to update request, with detours through the
 * typed id and the quick registration.
 */
#include "support/dialog_shop.h"
#include "support/modal_watcher.h"
#include "support/settle.h"
#include "ui/dialogs/dispatch_dialog.h"
#include "ui/dialogs/quick_deliveryman_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace dialog_shop;

// ---- DispatchDialog -------------------------------------------------------

using DispatchDialogTest = Dialogs;

// The ids 5 and 9 differ from the list rows 1 and 2, so a dialog that sent the row instead of the
// id would be caught.
const Json TWO_COURIERS = {
    {"success", true},
    {"deliverymen",
     {{{"id", 5}, {"name", "João Moto"}, {"status", "active"}},
      {{"id", 9}, {"name", "Pedro"}, {"status", "inactive"}}}}};
// The list is present but empty, which sets this answer apart from those where the key is absent
// or holds a string.
const Json NO_COURIER = {{"success", true}, {"deliverymen", Json::array()}};

// Includes the prompt row, so two couriers give three entries.
QStringList entries(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Counts the captions by their exact text, hidden ones included, as findChildren ignores
// visibility. The search covers the whole tree below the dialog, so any further line edit there,
// such as one in a registration left alive as a child, would break the match with the captions.
int count_manual_fields(const DispatchDialog& dlg) {
    int n = 0;
    for (auto* l : dlg.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Ou digite o ID do entregador:"))
            ++n;
    // EXPECT is needed here because the ASSERT macros return without a value and do not compile in
    // a function that returns int.
    EXPECT_EQ(int(dlg.findChildren<QLineEdit*>().size()), n);
    return n;
}

// The dialog is never shown: constructing it is enough to start the load, and settle lets the
// answer reach the list. The total 1234.5 also checks the Brazilian format, with a point for
// thousands and two decimals after a comma.
TEST_F(DispatchDialogTest, ListsTheCouriersBeforeItIsShown) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(12, QStringLiteral("Ana Lima"), 1234.5), api);
    settle(api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Despachar Pedido #12"));
    EXPECT_EQ(entries(dlg.dm_combo),
              (QStringList{"Selecionar entregador...", "João Moto", "Pedro (inativo)"}));
    // Row 0 is the prompt, so nobody is preselected. The button is enabled all the same; a missing
    // choice is caught on the click.
    EXPECT_EQ(dlg.dm_combo->currentIndex(), 0);
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    EXPECT_TRUE(dlg.dispatch_btn->isEnabled());
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("2 entregadores carregados."));
    // The typed-id field does not exist until a load brings no courier, so code using manual_input
    // has to allow for null.
    EXPECT_EQ(dlg.manual_input, nullptr);
    EXPECT_EQ(count_manual_fields(dlg), 0);
    EXPECT_EQ(shop->requests(LIST).size(), 1u);

    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    // contains compares whole entries, so each text has to be the full text of one label.
    for (const char* text : {"Despachar Pedido", "Pedido #12 — Ana Lima", "Total: R$ 1.234,50",
                             "Selecione o Entregador"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
}

TEST_F(DispatchDialogTest, NoCourierChosenWarnsAndSendsNothing) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(), api);
    settle(api);
    ModalWatcher modals;
    dlg.dispatch_btn->click();
    settle(api);
    // ASSERT ends the test here if no box came up, before boxes()[0] would read past the end.
    ASSERT_EQ(modals.boxes().size(), 1u);
    EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Selecione um entregador ou digite um ID válido."));
    EXPECT_EQ(modals.boxes()[0].parent, &dlg);
    // A dialog that was never closed also has a result other than Accepted, so this check holds
    // whether it stayed open or was rejected.
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

TEST_F(DispatchDialogTest, ChosenCourierIsSentAndTheDialogAccepts) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(12), api);
    settle(api);
    dlg.dm_combo->setCurrentIndex(2);  // inactive couriers can be chosen too
    ModalWatcher modals;
    dlg.dispatch_btn->click();
    settle(api);
    EXPECT_TRUE(modals.boxes().empty());
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "order_id"), "12");
    EXPECT_EQ(field(sent[0], "status"), "delivery");
    // Row 2 is Pedro, whose id is 9.
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "9");
    // field gives "<absent>" for a key the request lacks; a dispatch must carry no cancel reason.
    EXPECT_EQ(field(sent[0], "cancel_reason_code"), "<absent>");
}

TEST_F(DispatchDialogTest, EmptyOrFailedLoadFallsBackToTheManualId) {
    // A refusal, a missing key and a value of the wrong type must all end in the same state as an
    // empty list. The refusal's own error text is not shown in the status line.
    const std::vector<std::pair<const char*, Json>> answers = {
        {"empty list", NO_COURIER},
        {"refused", Json{{"success", false}, {"error", "Sessão expirada"}}},
        {"no list key", Json{{"success", true}}},
        {"list is not a list", Json{{"success", true}, {"deliverymen", "nenhum"}}},
    };
    for (const auto& [label, answer] : answers) {
        shop->reset();
        shop->set_list(answer);
        DispatchDialog dlg(make_order(), api);
        settle(api);
        EXPECT_EQ(entries(dlg.dm_combo), QStringList{"Nenhum entregador cadastrado"}) << label;
        EXPECT_FALSE(dlg.dm_combo->isEnabled()) << label;
        EXPECT_EQ(dlg.status_label->text(),
                  QStringLiteral("Nenhum entregador encontrado. Cadastre um novo ou use o painel web."))
            << label;
        ASSERT_NE(dlg.manual_input, nullptr) << label;
        // The dialog is not shown, so isVisible would be false for its children. isVisibleTo tells
        // whether the field would appear once the dialog does.
        EXPECT_TRUE(dlg.manual_input->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.manual_label->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.manual_input->placeholderText(), QStringLiteral("ID numérico..."));
        EXPECT_TRUE(dlg.dispatch_btn->isEnabled()) << label;
        // Directly under the status line: caption, then field.
        auto* layout = qobject_cast<QVBoxLayout*>(dlg.layout());
        // With the status label at index n, the caption must be at n+1, the field at n+2 and a
        // spacer at n+3. All of them must sit directly in the dialog's own vertical layout, since
        // indexOf does not find widgets of nested layouts.
        const int status_at = layout->indexOf(dlg.status_label);
        EXPECT_EQ(layout->indexOf(dlg.manual_label), status_at + 1);
        EXPECT_EQ(layout->indexOf(dlg.manual_input), status_at + 2);
        EXPECT_EQ(layout->itemAt(status_at + 3)->spacerItem() != nullptr, true);
    }
}

TEST_F(DispatchDialogTest, TypedIdMustBeAWholeNumber) {
    struct Case {
        QString typed;
        bool warns;
        // Left empty for the cases that warn, where it is not read.
        std::string sent;  // deliveryman_id on the wire
    };
    // Outer whitespace is dropped and a leading plus is accepted, while inner spaces, decimals,
    // trailing letters and non-ASCII digits are refused. The twenty-digit number exceeds even an
    // unsigned 64-bit integer and warns rather than wrapping. Zero passes as a number, but the
    // request then goes out without a deliveryman_id.
    const std::vector<Case> cases = {
        {"", true, ""},          {"   ", true, ""},    {"abc", true, ""},
        {"4.2", true, ""},       {"4 2", true, ""},    {"42a", true, ""},
        {"٤٢", true, ""},        {" 42 ", false, "42"}, {"\t7\n", false, "7"},
        {"+8", false, "8"},      {"0", false, "<absent>"},
        {"99999999999999999999", true, ""},
    };
    for (const Case& c : cases) {
        // Clears the requests of the previous case; otherwise the count of one update per case
        // would not hold.
        shop->reset();
        shop->set_list(NO_COURIER);
        DispatchDialog dlg(make_order(3), api);
        settle(api);
        ASSERT_NE(dlg.manual_input, nullptr);
        dlg.manual_input->setText(c.typed);
        ModalWatcher modals;
        dlg.dispatch_btn->click();
        settle(api);
        const auto sent = shop->requests(UPDATE);
        if (c.warns) {
            ASSERT_EQ(modals.boxes().size(), 1u) << c.typed.toStdString();
            EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Aviso"));
            EXPECT_TRUE(sent.empty());
            EXPECT_NE(dlg.result(), QDialog::Accepted);
        } else {
            EXPECT_TRUE(modals.boxes().empty()) << c.typed.toStdString();
            ASSERT_EQ(sent.size(), 1u) << c.typed.toStdString();
            EXPECT_EQ(field(sent[0], "status"), "delivery");
            EXPECT_EQ(field(sent[0], "deliveryman_id"), c.sent) << c.typed.toStdString();
            EXPECT_EQ(dlg.result(), QDialog::Accepted);
        }
    }
}

// In a QDialog, Enter presses the default button, and Qt may pick an auto-default one by itself.
// The registration button must not be the one that gets the key.
TEST_F(DispatchDialogTest, EnterInTheTypedIdDispatchesInsteadOfOpeningTheRegistration) {
    shop->set_list(NO_COURIER);
    DispatchDialog dlg(make_order(3), api);
    settle(api);
    ASSERT_NE(dlg.manual_input, nullptr);
    // Qt settles the default button when the dialog is shown, so the key press would prove little
    // on a hidden one.
    dlg.show();
    bool registration_opened = false;
    // The handler only notes whether a registration came up; returning false leaves the window to
    // the watcher's own handling.
    ModalWatcher modals([&](QWidget* w) {
        registration_opened |= qobject_cast<QuickDeliverymanDialog*>(w) != nullptr;
        return false;
    });
    dlg.manual_input->setText(QStringLiteral(" 42 "));
    dlg.manual_input->setFocus();
    QTest::keyClick(dlg.manual_input, Qt::Key_Return);
    settle(api);
    EXPECT_FALSE(registration_opened);
    EXPECT_TRUE(modals.boxes().empty());
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "42");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The service's error text goes into the box's informative part, with a fixed sentence in its
// place when the answer has none. The order number 7 in the main text is what make_order() gives
// by default.
TEST_F(DispatchDialogTest, RefusedDispatchIsShownAndTheDialogStaysOpen) {
    const std::vector<std::pair<Json, QString>> cases = {
        {Json{{"success", false}, {"error", "Entregador indisponível"}},
         QStringLiteral("Entregador indisponível")},
        {Json{{"success", false}}, QStringLiteral("Falha ao despachar pedido.")},
    };
    for (const auto& [answer, shown] : cases) {
        shop->reset();
        shop->set_list(TWO_COURIERS);
        shop->set_update(answer);
        DispatchDialog dlg(make_order(), api);
        settle(api);
        dlg.dm_combo->setCurrentIndex(1);
        dlg.show();
        ModalWatcher modals;
        dlg.dispatch_btn->click();
        settle(api);
        // Meaningful because this test shows the dialog before the click.
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Não foi possível despachar o pedido #7."));
        EXPECT_EQ(modals.boxes()[0].informative, shown);
        EXPECT_EQ(modals.boxes()[0].parent, &dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // The chosen courier survives the refusal, so the user can try again without choosing
        // anew.
        EXPECT_EQ(dlg.dm_combo->currentIndex(), 1);
    }
}

// Of six records three become rows. An id written as text is accepted, a missing or null name is
// replaced by "#" and the id, and a null status adds no suffix. Records without an id, with a null
// id or that are not objects are skipped.
TEST_F(DispatchDialogTest, OddCourierRecords) {
    shop->set_list(Json{{"success", true},
                        {"deliverymen",
                         {{{"id", "14"}, {"name", "Texto"}},
                          {{"name", "Sem id"}},
                          {{"id", nullptr}, {"name", "Id nulo"}},
                          {{"id", 21}},
                          {{"id", 22}, {"name", nullptr}, {"status", nullptr}},
                          "não é um registro"}}});
    DispatchDialog dlg(make_order(), api);
    settle(api);
    EXPECT_EQ(entries(dlg.dm_combo),
              (QStringList{"Selecionar entregador...", "Texto", "#21", "#22"}));
    // The count is of the rows offered, not of the records received.
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("3 entregadores carregados."));
    dlg.dm_combo->setCurrentIndex(1);
    ModalWatcher modals;
    dlg.dispatch_btn->click();
    settle(api);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "14");
}

// Fills the quick registration when it opens and presses Salvar (or Cancelar).
ModalWatcher::Handler fill_quick(QString name, QString phone, bool save = true) {
    // The flag lives behind a shared pointer so that copies of the handler share it, and so that
    // the lambda, whose captures are const, can still set it.
    auto used = std::make_shared<bool>(false);
    // Captures by value, because the handler runs after fill_quick has returned and its parameters
    // are gone.
    return [=](QWidget* w) {
        auto* q = qobject_cast<QuickDeliverymanDialog*>(w);
        // Message boxes and a second showing of the registration are declined here and left to the
        // watcher.
        if (!q || *used)
            return false;
        *used = true;
        q->name_input->setText(name);
        q->phone_input->setText(phone);
        QPushButton* btn = save ? q->save_btn : q->cancel_btn;
        // The click waits for the next turn of the event loop, so the handler has returned before
        // the dialog saves or closes. With the button as context, the click is dropped if the
        // button is destroyed first.
        QTimer::singleShot(0, btn, [btn] { btn->click(); });
        return true;
    };
}

// The first load gets the empty list and the reload after the registration gets two couriers. This
// moves the dialog from the typed-id state to a usable list while the field stays in place.
TEST_F(DispatchDialogTest, QuickRegistrationReloadsAndKeepsTheManualField) {
    shop->set_list(NO_COURIER, {TWO_COURIERS});
    DispatchDialog dlg(make_order(44), api);
    settle(api);
    ASSERT_NE(dlg.manual_input, nullptr);

    ModalWatcher modals(fill_quick(QStringLiteral("  Rafa Entregas "), QStringLiteral(" (11) 98888-7777 ")));
    dlg.quick_btn->click();
    settle(api);
    EXPECT_TRUE(modals.boxes().empty());

    const auto quick = shop->requests(QUICK);
    ASSERT_EQ(quick.size(), 1u);
    // Outer spaces are trimmed from both values, but the punctuation inside the phone number is
    // kept.
    EXPECT_EQ(field(quick[0], "name"), "Rafa Entregas");
    EXPECT_EQ(field(quick[0], "phone"), "(11) 98888-7777");
    // These two flags go with the registration although the test enters neither.
    EXPECT_EQ(field(quick[0], "receives_delivery_fee"), "1");
    EXPECT_EQ(field(quick[0], "is_temporary"), "1");
    EXPECT_EQ(shop->requests(LIST).size(), 2u);

    EXPECT_EQ(entries(dlg.dm_combo),
              (QStringList{"Selecionar entregador...", "João Moto", "Pedro (inativo)"}));
    // The reloaded list has no Rafa Entregas, so there is no row to select and the prompt stays
    // current.
    EXPECT_EQ(dlg.dm_combo->currentIndex(), 0);
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("2 entregadores carregados."));
    EXPECT_EQ(count_manual_fields(dlg), 1);
    EXPECT_TRUE(dlg.manual_input->isVisibleTo(&dlg));

    // A courier chosen in the list wins over the typed number.
    dlg.manual_input->setText(QStringLiteral("77"));
    // Row 1 is João Moto, id 5, which must be sent instead of the typed 77.
    dlg.dm_combo->setCurrentIndex(1);
    dlg.dispatch_btn->click();
    settle(api);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "5");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(DispatchDialogTest, TypedIdIsReadWhenTheListOffersNoCourier) {
    // After a successful load a later empty load keeps the list enabled.
    shop->set_list(TWO_COURIERS, {NO_COURIER});
    DispatchDialog dlg(make_order(), api);
    settle(api);
    ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000")));
    dlg.quick_btn->click();
    settle(api);
    EXPECT_EQ(entries(dlg.dm_combo), QStringList{"Nenhum entregador cadastrado"});
    // An enabled list is therefore no sign that a courier can be chosen. The single row here is a
    // notice without an id, and the typed 31 has to be used.
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    ASSERT_NE(dlg.manual_input, nullptr);
    dlg.manual_input->setText(QStringLiteral("31"));
    dlg.dispatch_btn->click();
    settle(api);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "31");
}

TEST_F(DispatchDialogTest, ReloadThatFindsNoCourierAgainAddsNoSecondField) {
    shop->set_list(NO_COURIER);
    DispatchDialog dlg(make_order(), api);
    settle(api);
    // fill_quick acts on one registration only, so each pass needs a new watcher with a new
    // handler.
    for (int i = 0; i < 2; ++i) {
        ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000")));
        dlg.quick_btn->click();
        settle(api);
    }
    EXPECT_EQ(shop->requests(QUICK).size(), 2u);
    // One load on opening plus one after each of the two registrations.
    EXPECT_EQ(shop->requests(LIST).size(), 3u);
    EXPECT_EQ(count_manual_fields(dlg), 1);
    EXPECT_EQ(entries(dlg.dm_combo), QStringList{"Nenhum entregador cadastrado"});
    EXPECT_FALSE(dlg.dm_combo->isEnabled());
}

// After a registration the new courier is the one chosen in the reloaded
// list: by the id the service answered, else by the name as sent.
TEST_F(DispatchDialogTest, QuickRegistrationSelectsTheNewCourier) {
    // The new courier sits between two others, so picking the first or the last row after the
    // reload would fail.
    const Json with_new = {{"success", true},
                           {"deliverymen", {{{"id", 5}, {"name", "João Moto"}},
                                            {{"id", 99}, {"name", "Rafa Entregas"}},
                                            {{"id", 8}, {"name", "Pedro"}, {"status", "inactive"}}}}};
    // Each pair holds the registration's answer and the row expected afterwards. In the last one
    // the id 5 points to João Moto in row 1 although the name sent matches row 2.
    const std::pair<Json, int> cases[] = {
        {Json{{"success", true}, {"deliveryman", {{"id", 99}, {"name", "Rafa Entregas"}}}}, 2},
        {Json{{"success", true}}, 2},                                  // no record: by the name
        {Json{{"success", true}, {"deliveryman", {{"id", 5}}}}, 1},    // the id wins over the name
    };
    for (const auto& [answer, chosen] : cases) {
        SCOPED_TRACE(answer.dump());
        shop->reset();
        shop->set_list(TWO_COURIERS, {with_new});
        shop->set_quick(answer);
        DispatchDialog dlg(make_order(44), api);
        settle(api);
        // Typed with outer spaces, so the match by name works only with the trimmed name that was
        // sent.
        ModalWatcher modals(fill_quick(QStringLiteral(" Rafa Entregas "), QStringLiteral("11988887777")));
        dlg.quick_btn->click();
        settle(api);
        EXPECT_EQ(dlg.dm_combo->currentIndex(), chosen);
        dlg.dispatch_btn->click();
        settle(api);
        const auto sent = shop->requests(UPDATE);
        ASSERT_EQ(sent.size(), 1u);
        // Dispatching confirms that the selected row carries the right id: row 2 gives 99 and row
        // 1 gives 5.
        EXPECT_EQ(field(sent[0], "deliveryman_id"), chosen == 2 ? "99" : "5");
    }
}

// The empty second answer acts as a tripwire: a reload after cancelling would replace the three
// rows and bring up the typed-id field.
TEST_F(DispatchDialogTest, ClosingTheQuickRegistrationLeavesTheListUntouched) {
    shop->set_list(TWO_COURIERS, {NO_COURIER});
    DispatchDialog dlg(make_order(), api);
    settle(api);
    dlg.dm_combo->setCurrentIndex(2);
    ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000"), false));
    dlg.quick_btn->click();
    settle(api);
    EXPECT_TRUE(shop->requests(QUICK).empty());
    EXPECT_EQ(shop->requests(LIST).size(), 1u);
    EXPECT_EQ(dlg.dm_combo->currentIndex(), 2);
    EXPECT_EQ(dlg.dm_combo->count(), 3);
    EXPECT_EQ(dlg.manual_input, nullptr);
}

// ---- QuickDeliverymanDialog -------------------------------------------------

using QuickDialogTest = Dialogs;

TEST_F(QuickDialogTest, OpensEmpty) {
    QuickDeliverymanDialog dlg(api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Novo Entregador"));
    EXPECT_EQ(dlg.name_input->placeholderText(), QStringLiteral("Nome do entregador..."));
    EXPECT_EQ(dlg.phone_input->placeholderText(), QStringLiteral("(00) 00000-0000"));
    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    // Comparing the whole list also fixes the order of the labels and rules out any extra one.
    EXPECT_EQ(labels, (QStringList{"Cadastro Expresso", "Nome Completo", "WhatsApp"}));
    EXPECT_EQ(dlg.save_btn->text(), QStringLiteral("Salvar"));
    EXPECT_EQ(dlg.cancel_btn->text(), QStringLiteral("Cancelar"));
}

TEST_F(QuickDialogTest, MissingNameOrPhoneWarnsAndSendsNothing) {
    // Blank text counts as missing, whether it is made of spaces or a tab.
    const std::vector<std::pair<QString, QString>> cases = {
        {"   ", "11999990000"}, {"Bia", ""}, {"Bia", " \t"}, {"", ""}};
    for (const auto& [name, phone] : cases) {
        QuickDeliverymanDialog dlg(api);
        dlg.name_input->setText(name);
        dlg.phone_input->setText(phone);
        ModalWatcher modals;
        dlg.save_btn->click();
        settle(api);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Aviso"));
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Preencha nome e WhatsApp."));
        EXPECT_EQ(modals.boxes()[0].parent, &dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    // Checked once after the loop; with no reset between the cases, it covers all four.
    EXPECT_TRUE(shop->requests(QUICK).empty());
}

TEST_F(QuickDialogTest, RefusalIsShownAndTheFieldsStayAsTyped) {
    const std::vector<std::pair<Json, QString>> cases = {
        {Json{{"success", false}, {"error", "Telefone já cadastrado"}},
         QStringLiteral("Telefone já cadastrado")},
        {Json{{"success", false}}, QStringLiteral("Erro ao cadastrar.")},
    };
    for (const auto& [answer, shown] : cases) {
        shop->reset();
        shop->set_quick(answer);
        QuickDeliverymanDialog dlg(api);
        dlg.name_input->setText(QStringLiteral(" Bia "));
        dlg.phone_input->setText(QStringLiteral("11999990000"));
        ModalWatcher modals;
        dlg.save_btn->click();
        settle(api);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Não foi possível cadastrar o entregador."));
        EXPECT_EQ(modals.boxes()[0].informative, shown);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        // Trimming applies to what is sent, not to the field, so the text keeps its spaces after a
        // refusal.
        EXPECT_EQ(dlg.name_input->text(), QStringLiteral(" Bia "));
        EXPECT_EQ(dlg.phone_input->text(), QStringLiteral("11999990000"));
        EXPECT_EQ(shop->requests(QUICK).size(), 1u);
    }
}

// Same default-button rule as in the dispatch dialog: Enter must reach Salvar and not Cancelar,
// and the dialog has to be shown for Qt to settle which button gets it.
TEST_F(QuickDialogTest, EnterInAFieldSavesInsteadOfCancelling) {
    shop->reset();
    shop->set_quick(Json{{"success", true}});
    QuickDeliverymanDialog dlg(api);
    dlg.show();
    dlg.name_input->setText(QStringLiteral("Bia"));
    dlg.phone_input->setText(QStringLiteral("11999990000"));
    dlg.phone_input->setFocus();
    QTest::keyClick(dlg.phone_input, Qt::Key_Return);
    settle(api);
    EXPECT_EQ(shop->requests(QUICK).size(), 1u);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

TEST_F(QuickDialogTest, RefusedRegistrationFromDispatchDoesNotReload) {
    shop->set_list(NO_COURIER);
    shop->set_quick(Json{{"success", false}, {"error", "Limite de entregadores"}});
    DispatchDialog dlg(make_order(), api);
    settle(api);
    // Saved once; when the registration shows again after the error box, the
    // watcher closes it.
    ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000")));
    dlg.quick_btn->click();
    settle(api);
    ASSERT_EQ(modals.boxes().size(), 1u);
    EXPECT_EQ(modals.boxes()[0].informative, QStringLiteral("Limite de entregadores"));
    // Only the opening load is recorded: the list is fetched again after an accepted registration,
    // not after a refused one that was then closed.
    EXPECT_EQ(shop->requests(LIST).size(), 1u);
}

} // namespace
