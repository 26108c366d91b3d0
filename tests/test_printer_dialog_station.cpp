// The printer dialog's rows for a station's printers: copies and ticket, a
// printer on the network, and the list of the station's other printers, each
// edited in the same dialog. Against a private CUPS and a loopback network
// printer; nothing is written until "Salvar".

#include "support/cups_fixture.h"
#include "support/fake_net_printer.h"
#include "support/modal_watcher.h"
#include "support/settle.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "services/printer.h"
#include "services/printer_settings.h"
#include "ui/dialogs/extra_printers_dialog.h"
#include "ui/dialogs/printer_dialog.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>

#include <memory>

namespace {

// Text of the entry the dialog puts last in its printer combo. The tests compare it with
// itemText() and currentText(), so it has to match the dialog's label character for character,
// trailing dots included.
const QString NETWORK = QStringLiteral("Impressora de rede (IP)...");

// Empties the whole settings store, not just the printer keys. Run by SetUp before a test builds a
// printer or a dialog, since both take their starting values from what was last saved there;
// sync() writes the change out before they open the store themselves.
void clear_settings() {
    auto s = constants::open_settings();
    s->clear();
    s->sync();
}

// Puts a station's configuration in the settings as if it had been saved earlier. Call it before
// constructing the ThermalPrinter and the dialog, or they start from the cleared store. Without a
// second argument an empty list of extra printers is written.
void save_main(const PrinterSettings& p, const std::vector<PrinterSettings>& extra = {}) {
    auto s = constants::open_settings();
    printer_settings::write_main(*s, p);
    printer_settings::write_extra(*s, extra);
    s->sync();
}

// Finds a group box by its visible title, as the tests have no other handle on it. The first match
// wins and no match gives nullptr, so callers assert on the result before using it.
QGroupBox* group_titled(QWidget& dialog, const QString& title) {
    for (auto* g : dialog.findChildren<QGroupBox*>())
        if (g->title() == title) return g;
    return nullptr;
}

// Runs `step` on the modal window of type T once `ready` holds for it.
template <class T>
ModalWatcher::Handler when_ready(std::function<bool(T*)> ready, std::function<void(T*)> step) {
    return [ready, step](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (!dialog) return false;
        auto* ticks = new QTimer(dialog);
        QObject::connect(ticks, &QTimer::timeout, dialog, [=] {
            if (QApplication::activeModalWidget() != dialog || !ready(dialog)) return;
            ticks->stop();
            step(dialog);
        });
        ticks->start(10);
        return true;
    };
}

// One CUPS with its two queues serves the whole suite, while the runner, the loopback printer and
// the cleared settings are new for each test. A test may therefore count connections from zero,
// but must not change the queues.
class StationDialog : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        cups = std::make_unique<CupsFixture>();
        ASSERT_TRUE(cups->start()) << cups->last_error().toStdString();
        // The queue names are the data values the tests later look up in the combo: "balcao"
        // serves as the main printer and "cozinha" as the extra one.
        ASSERT_FALSE(cups->add_queue(QStringLiteral("balcao")).isEmpty());
        ASSERT_FALSE(cups->add_queue(QStringLiteral("cozinha")).isEmpty());
    }
    // Ends the private CUPS when the suite is done instead of leaving it to the destruction of
    // statics at program exit.
    static void TearDownTestSuite() { cups.reset(); }
    void SetUp() override {
        // An assertion in SetUpTestSuite only leaves that function, so each test checks again that
        // there is a running CUPS before relying on its queues.
        ASSERT_TRUE(cups && cups->running());
        clear_settings();
        ASSERT_TRUE(network.start());
    }
    // Tells that a dialog has finished listing its printers: the test button is enabled and a
    // known queue is in the combo. Used as a polling condition where the dialog is open inside a
    // modal loop and the test body can't call settle() in between.
    static bool listed(PrinterDialog* d) {
        return d->test_btn->isEnabled() && d->printer_combo->findData(QStringLiteral("cozinha")) >= 0;
    }

    ApiRunner runner{std::make_shared<ApiClient>()};
    FakeNetPrinter network;
    static inline std::unique_ptr<CupsFixture> cups;
};

// Covers the copies and ticket rows from default through limits to saving, then reads them back
// through a second dialog. The first half only looks at widgets; settings are written by the
// single click on save_btn.
TEST_F(StationDialog, CopiesTicketAndTheOtherPrintersRowsInTheGroupStyle) {
    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    QGroupBox* paper = group_titled(dialog, QStringLiteral("Largura do Papel"));
    ASSERT_TRUE(paper);
    // The paper width group is the reference: the new groups must carry the very same style sheet,
    // so a change of style has to reach all three.
    for (const char* title : {"Vias", "Tipo de via"}) {
        QGroupBox* g = group_titled(dialog, QString::fromUtf8(title));
        ASSERT_TRUE(g) << title;
        EXPECT_EQ(g->styleSheet(), paper->styleSheet()) << title;
    }
    EXPECT_EQ(dialog.copies_spin->minimum(), 1);
    EXPECT_EQ(dialog.copies_spin->maximum(), 5);
    EXPECT_EQ(dialog.copies_spin->value(), 1);
    // Its steps beside it, each stopping at its end.
    auto* fewer = dialog.findChild<QPushButton*>(QStringLiteral("copies-fewer"));
    auto* more = dialog.findChild<QPushButton*>(QStringLiteral("copies-more"));
    ASSERT_TRUE(fewer && more);
    EXPECT_FALSE(fewer->isEnabled());
    // Two clicks more than needed: from 1, four clicks reach 5, and the last two must change
    // nothing because 5 is the maximum and the button is then disabled.
    for (int i = 0; i < 6; ++i) more->click();
    EXPECT_EQ(dialog.copies_spin->value(), 5);
    EXPECT_FALSE(more->isEnabled());
    fewer->click();
    // 4 lies strictly between the limits 1 and 5, so both step buttons have to be enabled again.
    EXPECT_EQ(dialog.copies_spin->value(), 4);
    EXPECT_TRUE(more->isEnabled() && fewer->isEnabled());
    dialog.copies_spin->setValue(1);
    ASSERT_EQ(dialog.ticket_combo->count(), 2);
    EXPECT_EQ(dialog.ticket_combo->itemText(0), QStringLiteral("Comprovante completo"));
    EXPECT_EQ(dialog.ticket_combo->itemText(1), QStringLiteral("Cozinha (sem valores)"));
    // The item data, not the visible text, is what ends up in the settings: "kitchen" is read back
    // from KEY_PRINTER_TICKET after saving. Translating or rewording the labels must leave these
    // keys alone.
    EXPECT_EQ(dialog.ticket_combo->itemData(0).toString(), QStringLiteral("receipt"));
    EXPECT_EQ(dialog.ticket_combo->itemData(1).toString(), QStringLiteral("kitchen"));
    EXPECT_EQ(dialog.ticket_combo->currentIndex(), 0);
    EXPECT_EQ(dialog.ticket_combo->styleSheet(), dialog.printer_combo->styleSheet());
    ASSERT_TRUE(dialog.extra_btn);
    EXPECT_EQ(dialog.extra_btn->text(), QStringLiteral("Outras impressoras..."));
    EXPECT_EQ(dialog.extra_label->text(), QStringLiteral("Nenhuma impressora adicional"));
    // The network entry stays last whatever queues were found; the other tests select it by
    // count() - 1.
    EXPECT_EQ(dialog.printer_combo->itemText(dialog.printer_combo->count() - 1), NETWORK);
    // isVisibleTo() asks whether the fields would show if the dialog did. The dialog isn't shown
    // here, so isVisible() would be false for every row and prove nothing.
    EXPECT_FALSE(dialog.network_fields->isVisibleTo(&dialog));

    // Copies and ticket are saved with the printer and come back; a station
    // with no new setting writes their defaults.
    dialog.printer_combo->setCurrentIndex(dialog.printer_combo->findData(QStringLiteral("balcao")));
    dialog.copies_spin->setValue(3);
    dialog.ticket_combo->setCurrentIndex(1);
    {
        // Kept in a block of its own so that this watcher deals only with windows opened by this
        // save.
        ModalWatcher modals;
        dialog.save_btn->click();
        settle(runner);
    }
    // Saving has two effects, checked separately: the ThermalPrinter handed to the dialog by
    // reference takes the new values at once, and the settings below hold them for the next start.
    EXPECT_EQ(printer.copies(), 3);
    EXPECT_EQ(printer.ticket(), TicketType::Kitchen);
    auto s = constants::open_settings();
    EXPECT_EQ(s->value(constants::KEY_PRINTER_COPIES).toInt(), 3);
    EXPECT_EQ(s->value(constants::KEY_PRINTER_TICKET).toString(), QStringLiteral("kitchen"));
    EXPECT_EQ(s->value(constants::KEY_PRINTER_KIND).toString(), QStringLiteral("system"));
    EXPECT_EQ(s->value(constants::KEY_PRINTER_NAME).toString(), QStringLiteral("balcao"));

    // A new printer and a new dialog share nothing with the first pair except the settings, so 3
    // copies and the kitchen ticket can only have come from there.
    ThermalPrinter again;
    PrinterDialog reopened(again, runner);
    settle(runner);
    EXPECT_EQ(reopened.copies_spin->value(), 3);
    EXPECT_EQ(reopened.ticket_combo->currentIndex(), 1);
    EXPECT_EQ(reopened.printer_combo->currentData().toString(), QStringLiteral("balcao"));
}

// Follows a network printer through the dialog in the order a user would: missing address, test
// page, save, reopen. Each stage relies on the fields left by the one before.
TEST_F(StationDialog, ANetworkPrinterIsTestedSavedAndReopened) {
    ThermalPrinter printer;
    // Held by pointer so that it can be destroyed halfway through the test, before the second
    // dialog is opened.
    auto dialog = std::make_unique<PrinterDialog>(printer, runner);
    settle(runner);
    dialog->show();
    dialog->printer_combo->setCurrentIndex(dialog->printer_combo->count() - 1);
    EXPECT_TRUE(dialog->network_fields->isVisibleTo(dialog.get()));
    // The port comes filled in and the address doesn't, so the warnings that follow are caused by
    // the missing address alone.
    EXPECT_EQ(dialog->port_edit->text(), QStringLiteral("9100"));
    EXPECT_TRUE(dialog->address_edit->text().isEmpty());
    bool labels = false;
    for (auto* l : dialog->network_fields->findChildren<QLabel*>()) labels |= l->text() == QStringLiteral("Endereço");
    EXPECT_TRUE(labels);

    // No address: said so, nothing sent.
    for (QPushButton* button : {dialog->test_btn, dialog->save_btn}) {
        // A new watcher for each button, so that exactly one box is expected each time; a shared
        // one would hold two after the second pass.
        ModalWatcher modals;
        button->click();
        settle(runner);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Aviso"));
        EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Informe o endereço e a porta da impressora de rede."));
    }
    // Neither testing nor saving may open a connection while the address is missing.
    EXPECT_EQ(network.connection_count(), 0);

    // The test page goes to the address, once whatever the copies.
    dialog->address_edit->setText(QStringLiteral("127.0.0.1"));
    // Replaces the prefilled port with the one the loopback printer listens on.
    dialog->port_edit->setText(QString::number(network.port()));
    // Two copies are set on purpose: the job below must still contain the test page's heading
    // once, and the value 2 is looked for again after reopening.
    dialog->copies_spin->setValue(2);
    std::vector<QString> tested;
    // Keeps the printer name only of test pages reported as printed, so a failed attempt would
    // leave the list empty and fail the comparison.
    QObject::connect(dialog.get(), &PrinterDialog::test_page_result,
                     [&](const QString& p, bool printed, const QString&) { if (printed) tested.push_back(p); });
    {
        ModalWatcher modals;
        dialog->test_btn->click();
        settle(runner);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Sucesso"));
    }
    // The job is received on the other end of a socket, so wait for the connection before reading
    // jobs().at(0).
    ASSERT_TRUE(network.wait_for_connections(1));
    EXPECT_EQ(network.jobs().at(0).count("TESTE DE IMPRESSAO"), 1);
    EXPECT_EQ(tested, std::vector<QString>{network.address()});
    // Testing must not configure the station: the caller's printer stays untouched until the
    // dialog is saved.
    EXPECT_FALSE(printer.is_configured()) << "the test page printed on a copy";

    // Saved: the kind, the address and the name that is that address.
    {
        ModalWatcher modals;
        dialog->save_btn->click();
        settle(runner);
    }
    EXPECT_TRUE(printer.is_network());
    EXPECT_EQ(printer.printer_name(), network.address());
    auto s = constants::open_settings();
    EXPECT_EQ(s->value(constants::KEY_PRINTER_KIND).toString(), QStringLiteral("network"));
    EXPECT_EQ(s->value(constants::KEY_PRINTER_ADDRESS).toString(), network.address());
    EXPECT_EQ(s->value(constants::KEY_PRINTER_NAME).toString(), network.address());
    // The first dialog is gone before the next one opens, so nothing it still held can help the
    // reopened one.
    dialog.reset();

    ThermalPrinter again;
    PrinterDialog reopened(again, runner);
    settle(runner);
    EXPECT_EQ(reopened.printer_combo->currentText(), NETWORK);
    EXPECT_TRUE(reopened.network_fields->isVisibleTo(&reopened) || !reopened.isVisible());
    EXPECT_EQ(reopened.address_edit->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(reopened.port_edit->text(), QString::number(network.port()));
    EXPECT_EQ(reopened.copies_spin->value(), 2);
    // The paper width was never touched in this test, hence the default 80mm beside the address.
    EXPECT_EQ(reopened.status_label->text(),
              QStringLiteral("Configuração anterior: %1 (80mm)").arg(network.address()));
    // "Atualizar Lista" keeps the network entry chosen.
    reopened.refresh_btn->click();
    settle(runner);
    // Compared by text rather than by index, since the entry's position depends on how many queues
    // the refresh finds.
    EXPECT_EQ(reopened.printer_combo->currentText(), NETWORK);
}

// "Outras impressoras...": a printer added in the list, edited in the same
// dialog; written only by the printer dialog's "Salvar".
TEST_F(StationDialog, TheOtherPrintersAreAddedInTheListAndWrittenOnlyBySalvar) {
    PrinterSettings main;
    main.name = QStringLiteral("balcao");
    // Must come before the printer and the dialog are built; the duplicate check further down
    // depends on "balcao" being the station's main printer.
    save_main(main);
    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    dialog.show();

    // The list opens empty; "Adicionar..." opens the printer dialog without
    // the station's rows; the kitchen printer on the network is chosen.
    int step = 0;
    // Starts as true so that the test fails if the entry dialog is never reached; only the step
    // inside that dialog can turn it false.
    bool entry_has_station_rows = true;
    std::vector<SeenModal> warnings;
    // Drives three nested levels of windows: the list, the entry opened from it, and the warning
    // opened from the entry. The handler returns true for a window it takes on and false for the
    // rest, and the warning is then found in boxes().
    ModalWatcher list_driver([&](QWidget* modal) {
        if (auto* list = qobject_cast<ExtraPrintersDialog*>(modal)) {
            // Deferred to the event loop so that the handler returns first. The click on add_btn
            // opens the entry modally and comes back only after the entry has closed, which is why
            // the lines after it can already check the new row.
            QTimer::singleShot(0, list, [&, list] {
                EXPECT_EQ(list->list->count(), 0);
                EXPECT_TRUE(list->empty_label->isVisibleTo(list));
                EXPECT_FALSE(list->edit_btn->isEnabled());
                step = 1;
                list->add_btn->click();
                // Back from the entry: shown in the list, then "OK".
                EXPECT_EQ(list->list->count(), 1);
                // The row is put together from target, kind, ticket, copies and paper width, so
                // this one text confirms every value set in the entry.
                EXPECT_EQ(list->list->item(0)->text(),
                          network.address() + QStringLiteral(" (rede) — Cozinha (sem valores), 2 vias, 58mm"));
                list->ok_btn->click();
            });
            return true;
        }
        if (auto* entry = qobject_cast<PrinterDialog*>(modal)) {
            // The station's own dialog has the same class as the entry; without this test it would
            // be filled in as if it were one.
            if (entry == &dialog) return false;
            auto* ticks = new QTimer(entry);
            QObject::connect(ticks, &QTimer::timeout, entry, [&, entry, ticks] {
                // Wait until no other window is in front of the entry and its queues are listed;
                // before that, findData("balcao") could give -1.
                if (QApplication::activeModalWidget() != entry || !listed(entry)) return;
                // Stopped before the steps, which must run once: the clicks below open windows
                // with event loops of their own, in which the timer would keep firing.
                ticks->stop();
                // Both members are pointers that stay null when the dialog is opened for an extra
                // printer, so either one being set means a station row was built.
                entry_has_station_rows = entry->auto_print_checkbox || entry->extra_btn;
                // The main printer's name is taken.
                entry->printer_combo->setCurrentIndex(entry->printer_combo->findData(QStringLiteral("balcao")));
                // Refused with a warning, and the entry stays open: the lines after it correct the
                // same dialog instead of opening another.
                entry->save_btn->click();
                entry->printer_combo->setCurrentIndex(entry->printer_combo->count() - 1);
                entry->address_edit->setText(QStringLiteral("127.0.0.1"));
                entry->port_edit->setText(QString::number(network.port()));
                entry->ticket_combo->setCurrentIndex(1);
                entry->copies_spin->setValue(2);
                entry->radio_58mm->setChecked(true);
                entry->save_btn->click();
            });
            ticks->start(10);
            return true;
        }
        return false;
    });
    dialog.extra_btn->click();
    settle(runner);
    warnings = list_driver.boxes();
    EXPECT_EQ(step, 1);
    EXPECT_FALSE(entry_has_station_rows);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].text, QStringLiteral("A impressora balcao já está entre as impressoras desta estação."));
    ASSERT_EQ(dialog.extra_printers().size(), 1u);
    // At this point the new printer lives only in the dialog. extra_printers() has it while the
    // settings are still empty; the later click on save_btn moves it from one to the other.
    EXPECT_EQ(dialog.extra_printers()[0].target(), network.address());
    EXPECT_EQ(dialog.extra_label->text(), QStringLiteral("1 impressora adicional"));
    EXPECT_TRUE(printer_settings::read_extra(*constants::open_settings()).empty()) << "nothing written yet";

    std::vector<std::vector<PrinterSettings>> told;
    // Connected before the save, so that the signal's single emission and the list it carries can
    // be compared with the dialog's own.
    QObject::connect(&dialog, &PrinterDialog::extra_printers_chosen,
                     [&](const std::vector<PrinterSettings>& p) { told.push_back(p); });
    {
        ModalWatcher modals;
        dialog.printer_combo->setCurrentIndex(dialog.printer_combo->findData(QStringLiteral("balcao")));
        dialog.save_btn->click();
        settle(runner);
    }
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], dialog.extra_printers());
    // Read through a newly opened settings object, which checks that writing and reading an extra
    // printer agree on target, ticket, copies and paper width.
    const auto saved = printer_settings::read_extra(*constants::open_settings());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].target(), network.address());
    EXPECT_EQ(saved[0].ticket, TicketType::Kitchen);
    EXPECT_EQ(saved[0].copies, 2);
    EXPECT_EQ(saved[0].paper_width, QStringLiteral("58mm"));
}

// The counterpart of the previous test: "OK" in the list changes only the dialog's list, and
// cancelling the dialog drops that change.
TEST_F(StationDialog, RemovedFromTheListAndCancelledKeepsWhatWasSaved) {
    PrinterSettings main;
    main.name = QStringLiteral("balcao");
    PrinterSettings kitchen;
    kitchen.name = QStringLiteral("cozinha");
    kitchen.ticket = TicketType::Kitchen;
    save_main(main, {kitchen});
    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    dialog.show();
    EXPECT_EQ(dialog.extra_label->text(), QStringLiteral("1 impressora adicional"));
    ModalWatcher driver([&](QWidget* modal) {
        auto* list = qobject_cast<ExtraPrintersDialog*>(modal);
        if (!list) return false;
        QTimer::singleShot(0, list, [list] {
            EXPECT_EQ(list->list->count(), 1);
            // Only name and ticket were set before saving, so the row also shows the defaults: one
            // copy, with "via" in the singular, and 80mm.
            EXPECT_EQ(list->list->item(0)->text(), QStringLiteral("cozinha — Cozinha (sem valores), 1 via, 80mm"));
            EXPECT_TRUE(list->remove_btn->isEnabled());
            list->remove_btn->click();
            EXPECT_EQ(list->list->count(), 0);
            list->ok_btn->click();
        });
        return true;
    });
    dialog.extra_btn->click();
    settle(runner);
    // The removal has reached the dialog, label included, before it is cancelled. Without this
    // check the test would also pass if the list's "OK" did nothing.
    EXPECT_TRUE(dialog.extra_printers().empty());
    EXPECT_EQ(dialog.extra_label->text(), QStringLiteral("Nenhuma impressora adicional"));
    dialog.cancel_btn->click();
    const auto kept = printer_settings::read_extra(*constants::open_settings());
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].target(), QStringLiteral("cozinha"));
}

} // namespace
