/*
 * Drives the printer dialog as a user would and checks what it leaves behind: widget texts,
 * message boxes, captured print jobs, stored settings and the ThermalPrinter handed to it. A test
 * seeds the settings store, builds the dialog, and calls settle(runner) after opening it and after
 * button clicks, because the listing and the test page run on the runner. A ModalWatcher is set up
 * before the click whose box it should record. The print queues live for the whole suite, so job
 * counts are compared with a count taken earlier in the same test. The rule behind many checks is
 * that opening, testing and cancelling leave the given printer alone, while saving changes it.
 */
#include "ui/dialogs/printer_dialog.h"

#include "api/api_runner.h"
#include "api/client.h"
#include "support/settle.h"

#include "services/printer.h"
#include "services/printer_platform.h"
#include "support/cups_fixture.h"
#include "support/modal_watcher.h"
#include "utils/constants.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QVBoxLayout>

#include <memory>
#include <optional>
#include <vector>

namespace {

// The dialog's state while a box stood over it.
struct UnderBox {
    // Copied when the box comes up, since the dialog may write another text once the box is
    // closed.
    QString status;       // the dialog's status line
    bool dialog_visible;  // whether the dialog was still open
};

// Notes the dialog's state each time a message box comes up over it.
ModalWatcher::Handler note_dialog(const PrinterDialog& dialog, std::vector<UnderBox>& under) {
    // Both captures are references, so the dialog and the vector have to outlive the watcher that
    // holds this handler. The tests declare them first and the watcher after them.
    return [&dialog, &under](QWidget* w) {
        // Widgets other than message boxes are passed over, so the size of the vector counts boxes
        // only.
        if (qobject_cast<QMessageBox*>(w)) under.push_back({dialog.status_label->text(), dialog.isVisible()});
        return false;
    };
}

// Takes every row in order, the placeholder and the network entry included, so one list comparison
// checks count, order and text together.
QStringList combo_texts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) texts << combo->itemText(i);
    return texts;
}

// Replaces the whole store, so code page and automatic printing saved earlier are dropped too. An
// absent argument leaves its key missing, which differs from an empty one:
// save_settings("cozinha", "") stores a width key with an empty value. The sync writes the change
// out before a dialog reads it.
void save_settings(const std::optional<QString>& name, const std::optional<QString>& width) {
    auto s = constants::open_settings();
    s->clear();
    if (name) s->setValue(constants::KEY_PRINTER_NAME, *name);
    if (width) s->setValue(constants::KEY_PAPER_WIDTH, *width);
    s->sync();
}

// Looks a printer up by its item data, the bare system name, because the visible text may carry
// the icon suffix. The ASSERT ends only this helper, not the calling test, and leaves the
// selection as it was.
void select(PrinterDialog& dialog, const QString& system_name) {
    const int index = dialog.printer_combo->findData(system_name);
    ASSERT_GE(index, 0) << system_name.toStdString();
    dialog.printer_combo->setCurrentIndex(index);
}

// First row of the combo when at least one printer is listed.
const QString PLACEHOLDER = QStringLiteral("Selecionar impressora...");
// Takes the placeholder's place as first row when the listing is empty.
const QString NO_PRINTER = QStringLiteral("Nenhuma impressora encontrada");
// Text for the status line, shown when the listing is empty and no printer name is stored. A
// stored name wins over it.
const QString NO_PRINTER_HINT = QStringLiteral(
    "Nenhuma impressora encontrada.\nVerifique se a impressora está ligada e instalada no Windows.");
// Suffix on the visible text of a receipt printer. It is not part of the item data, so lookups and
// saved names do without it.
const QString THERMAL = QStringLiteral("  🖨️");
// Always last: a printer on the network needs no driver.
const QString NETWORK = QStringLiteral("Impressora de rede (IP)...");

// Two raw capture queues on a private scheduler, shared by the whole suite.
class PrinterDialogTest : public ::testing::Test {
protected:
    // Runs once before the first test. add_queue reports failure by an empty result, hence the
    // checks on isEmpty.
    static void SetUpTestSuite() {
        cups = std::make_unique<CupsFixture>();
        ASSERT_TRUE(cups->start()) << cups->last_error().toStdString();
        ASSERT_FALSE(cups->add_queue(QStringLiteral("balcao")).isEmpty()) << cups->last_error().toStdString();
        ASSERT_FALSE(cups->add_queue(QStringLiteral("cozinha")).isEmpty()) << cups->last_error().toStdString();
    }
    static void TearDownTestSuite() { cups.reset(); }
    // The listing and the test page run on its printer lane.
    ApiRunner runner{std::make_shared<ApiClient>()};
    // Runs before each test and empties the store, so no test sees what another one saved. If the
    // scheduler is not running, the fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(cups && cups->running());
        save_settings(std::nullopt, std::nullopt);
    }
    // Static because gtest builds a new fixture object for each test: the runner is made anew
    // every time, while the scheduler and its queues carry over, along with the jobs they have
    // received.
    static std::unique_ptr<CupsFixture> cups;
};
std::unique_ptr<CupsFixture> PrinterDialogTest::cups;

} // namespace

TEST_F(PrinterDialogTest, LayoutTexts) {
    // Declared before the dialog so that it outlives it; saving in the dialog writes to this
    // object.
    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Configurar Impressora"));
    EXPECT_EQ(dialog.minimumSize(), QSize(520, 460));
    EXPECT_EQ(dialog.refresh_btn->text(), QStringLiteral("Atualizar Lista"));
    EXPECT_EQ(dialog.radio_80mm->text(), QStringLiteral("80mm (padrão)"));
    EXPECT_EQ(dialog.radio_58mm->text(), QStringLiteral("58mm (compacto)"));
    EXPECT_EQ(dialog.test_btn->text(), QStringLiteral("Testar Impressão"));
    EXPECT_EQ(dialog.cancel_btn->text(), QStringLiteral("Cancelar"));
    EXPECT_EQ(dialog.save_btn->text(), QStringLiteral("Salvar"));
    EXPECT_TRUE(dialog.status_label->wordWrap());
    bool has_title = false;
    // The heading is found by its text among all child labels, so its place in the layout does not
    // matter.
    for (auto* label : dialog.findChildren<QLabel*>())
        has_title |= label->text() == QStringLiteral("Configuração de Impressão");
    EXPECT_TRUE(has_title);
    // Opening the dialog selects nothing on the shared printer.
    EXPECT_FALSE(printer.is_configured());
}

// Each row of the table seeds the store, opens a dialog and compares the full combo, the selected
// row, the width buttons and the status line.
TEST_F(PrinterDialogTest, ListingStates) {
    struct Case {
        const char* name;
        // Starts a second scheduler without queues, so that the listing comes back empty.
        bool empty_scheduler;
        std::optional<QString> saved_name;
        // Missing and empty are separate cases: a missing width is reported as 80mm, while an
        // empty one is quoted as it stands, giving "cozinha ()". Both check the 80mm button.
        std::optional<QString> saved_width;
        QStringList entries;
        QString current_text;
        // True only for a stored "58mm"; the other stored widths in the table, and a missing one,
        // fall back to 80mm.
        bool checked_58;
        QString status;
    };
    const QStringList listed = {PLACEHOLDER, "balcao" + THERMAL, "cozinha" + THERMAL, NETWORK};
    // The stored name must match a listed one exactly to be selected. "Cozinha" does not match
    // "cozinha", so the combo stays on the placeholder, yet the status line still quotes the
    // stored name. The same goes for "antiga", which is not listed at all. The printer count
    // appears only when no name is stored.
    const std::vector<Case> cases = {
        {"nothing saved", false, std::nullopt, std::nullopt, listed, PLACEHOLDER, false,
         "2 impressora(s) encontrada(s)."},
        {"saved printer listed", false, "cozinha", "58mm", listed, "cozinha" + THERMAL, true,
         "Configuração anterior: cozinha (58mm)"},
        {"saved printer listed, 80mm", false, "balcao", "80mm", listed, "balcao" + THERMAL, false,
         "Configuração anterior: balcao (80mm)"},
        {"saved printer gone", false, "antiga", "80mm", listed, PLACEHOLDER, false,
         "Configuração anterior: antiga (80mm)"},
        {"saved name differs in case only", false, "Cozinha", std::nullopt, listed, PLACEHOLDER, false,
         "Configuração anterior: Cozinha (80mm)"},
        {"odd stored width", false, "cozinha", "", listed, "cozinha" + THERMAL, false,
         "Configuração anterior: cozinha ()"},
        {"no printers, nothing saved", true, std::nullopt, std::nullopt, {NO_PRINTER, NETWORK}, NO_PRINTER, false,
         NO_PRINTER_HINT},
        {"no printers, saved name", true, "cozinha", "58mm", {NO_PRINTER, NETWORK}, NO_PRINTER, true,
         "Configuração anterior: cozinha (58mm)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        save_settings(c.saved_name, c.saved_width);
        // Declared ahead of the printer and the dialog, so the empty scheduler is torn down after
        // them, at the end of each round.
        std::unique_ptr<CupsFixture> empty;
        if (c.empty_scheduler) {
            empty = std::make_unique<CupsFixture>();
            ASSERT_TRUE(empty->start()) << empty->last_error().toStdString();
        }
        ThermalPrinter printer;
        PrinterDialog dialog(printer, runner);
        settle(runner);
        EXPECT_EQ(combo_texts(dialog.printer_combo), c.entries);
        EXPECT_EQ(dialog.printer_combo->currentText(), c.current_text);
        EXPECT_EQ(dialog.radio_58mm->isChecked(), c.checked_58);
        // With the line above, this requires exactly one of the two width buttons to be checked.
        EXPECT_NE(dialog.radio_80mm->isChecked(), c.checked_58);
        EXPECT_EQ(dialog.status_label->text(), c.status);
        EXPECT_FALSE(printer.is_configured());
        // The first row carries no system name, whether it is the placeholder or the "none found"
        // text. That sets it apart from a real printer row.
        EXPECT_TRUE(dialog.printer_combo->itemData(0).isNull());
    }
}

namespace {
// A Windows spooler with two printers, only one of them a receipt printer.
class SpoolerStandIn : public QtProcessPlatform {
public:
    bool has_spooler() const override { return true; }
    // Pairs of printer name and port. The first is expected to get the icon and the second is not,
    // though both must be listed.
    std::vector<SpoolerPrinter> enum_printers() override {
        return {{QStringLiteral("EPSON TM-T20"), QStringLiteral("USB001")},
                {QStringLiteral("Microsoft Print to PDF"), QStringLiteral("PORTPROMPT:")}};
    }
    // The same answer for every name, so the two printers differ only in name and port.
    std::optional<unsigned long> printer_status(const QString&) override { return 0ul; }
};
} // namespace

// The saved choice is deliberately the printer without the icon: lacking it must not keep a
// printer from being listed or selected again.
TEST_F(PrinterDialogTest, OnlyThermalPrintersGetTheIcon) {
    save_settings(QStringLiteral("Microsoft Print to PDF"), std::nullopt);
    ThermalPrinter printer(std::make_shared<SpoolerStandIn>(), true);
    PrinterDialog dialog(printer, runner);
    settle(runner);
    EXPECT_EQ(combo_texts(dialog.printer_combo),
              (QStringList{PLACEHOLDER, "EPSON TM-T20" + THERMAL, "Microsoft Print to PDF", NETWORK}));
    // The data holds the bare name although the row's text ends in the icon.
    EXPECT_EQ(dialog.printer_combo->itemData(1).toString(), QStringLiteral("EPSON TM-T20"));
    // Row 0 is the placeholder and row 1 the EPSON, so the saved PDF printer sits at 2.
    EXPECT_EQ(dialog.printer_combo->currentIndex(), 2);
    EXPECT_EQ(dialog.status_label->text(), QStringLiteral("Configuração anterior: Microsoft Print to PDF (80mm)"));
}

// Picks a printer other than the saved one before refreshing, which tells the two possible
// outcomes apart: the unsaved pick of "balcao" is lost and the stored "cozinha" comes back.
TEST_F(PrinterDialogTest, RefreshListsAgainAndKeepsSavedChoice) {
    save_settings(QStringLiteral("cozinha"), QStringLiteral("80mm"));
    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    select(dialog, QStringLiteral("balcao"));
    dialog.refresh_btn->click();
    settle(runner);
    // Placeholder, two queues and the network entry. Rows added to the old ones instead of
    // replacing them would give a higher count.
    EXPECT_EQ(dialog.printer_combo->count(), 4);
    EXPECT_EQ(dialog.printer_combo->currentData().toString(), QStringLiteral("cozinha"));
    // After a refresh the count is shown, although a stored name made the first listing show the
    // previous configuration.
    EXPECT_EQ(dialog.status_label->text(), QStringLiteral("2 impressora(s) encontrada(s)."));
}

TEST_F(PrinterDialogTest, PlaceholderWarnings) {
    struct Case {
        const char* name;
        bool empty_scheduler;
        // A pointer to member lets the table name a button before any dialog exists; it is bound
        // to the dialog of the current round at the click.
        QPushButton* PrinterDialog::*button;
        QString text;
    };
    const std::vector<Case> cases = {
        {"test on placeholder", false, &PrinterDialog::test_btn, "Selecione uma impressora primeiro."},
        {"save on placeholder", false, &PrinterDialog::save_btn, "Selecione uma impressora."},
        {"test without printers", true, &PrinterDialog::test_btn, "Selecione uma impressora primeiro."},
        {"save without printers", true, &PrinterDialog::save_btn, "Selecione uma impressora."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "antiga" is on neither scheduler, so the combo stays on its first row. The stored values
        // also give the checks at the end something that a wrong save would overwrite.
        save_settings(QStringLiteral("antiga"), QStringLiteral("58mm"));
        std::unique_ptr<CupsFixture> empty;
        if (c.empty_scheduler) {
            empty = std::make_unique<CupsFixture>();
            ASSERT_TRUE(empty->start()) << empty->last_error().toStdString();
        }
        ThermalPrinter printer;
        PrinterDialog dialog(printer, runner);
        settle(runner);
        dialog.show();
        // Kept for comparison, as the expected text differs between the rounds with and without
        // printers.
        const QString status_before = dialog.status_label->text();
        ModalWatcher modals;
        (dialog.*c.button)->click();
        settle(runner);
        const auto boxes = modals.boxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Aviso"));
        EXPECT_EQ(boxes[0].text, c.text);
        EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
        // Nothing changed: the dialog stays open, printer and store untouched.
        EXPECT_TRUE(dialog.isVisible());
        // Rejected is also the value a QDialog starts with, so together with the dialog still
        // being visible this shows that it was not accepted.
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.status_label->text(), status_before);
        EXPECT_FALSE(printer.is_configured());
        EXPECT_EQ(constants::open_settings()->value(constants::KEY_PRINTER_NAME).toString(), QStringLiteral("antiga"));
        EXPECT_EQ(constants::open_settings()->value(constants::KEY_PAPER_WIDTH).toString(), QStringLiteral("58mm"));
    }
}

namespace {
// Records the status line's text each time it is painted.
class PaintRecorder : public QObject {
public:
    // Keeps the whole sequence, because a text shown only briefly cannot be read from the label
    // afterwards.
    QStringList painted;
    // Install this on a QLabel only: the cast below is not checked at run time. Returning false
    // passes the event on, so the label still paints itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted << static_cast<QLabel*>(watched)->text();
        return false;
    }
};
} // namespace

// The test page prints on a copy set up from the dialog: the printer in
// force, its width and its code page stay as they were, also after "Cancelar".
TEST_F(PrinterDialogTest, TestPageThenCancelKeepsPrinterForTheRun) {
    save_settings(QStringLiteral("balcao"), QStringLiteral("80mm"));
    // Earlier tests may have printed to the same queues, so the counts are taken now and only the
    // difference is checked.
    const int jobs_before = cups->job_count(QStringLiteral("cozinha"));
    const int counter_jobs_before = cups->job_count(QStringLiteral("balcao"));
    ThermalPrinter printer;
    printer.select_printer(QStringLiteral("balcao"));  // in force, as loaded at start
    PrinterDialog dialog(printer, runner);
    settle(runner);
    dialog.show();
    // A window that is not exposed gets no paint events, and the recorder would then miss the
    // waiting text.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // Goes out of scope before the dialog does; Qt drops an event filter when the filter object is
    // destroyed.
    PaintRecorder paints;
    dialog.status_label->installEventFilter(&paints);

    // Name and width both differ from the printer in force, so either one leaking into it would
    // show in the checks below.
    select(dialog, QStringLiteral("cozinha"));
    dialog.radio_58mm->setChecked(true);
    std::vector<UnderBox> under;
    ModalWatcher modals(note_dialog(dialog, under));
    dialog.test_btn->click();
    settle(runner);
    const auto boxes = modals.boxes();

    // The waiting text was on screen before the blocking print.
    EXPECT_TRUE(paints.painted.contains(QStringLiteral("Enviando teste de impressão...")));
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(under.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Sucesso"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Recibo de teste enviado para a impressora!"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    // This is the text behind the box: the result is written to the status line before the box
    // opens.
    EXPECT_EQ(under[0].status, QStringLiteral("✅ Teste enviado com sucesso! Verifique a impressora."));
    EXPECT_TRUE(dialog.status_label->styleSheet().contains(QStringLiteral("#10b981")));

    // The page reached the chosen queue, laid out for 58 mm.
    const QByteArray page = cups->wait_for_jobs(QStringLiteral("cozinha"), jobs_before + 1);
    EXPECT_TRUE(page.contains("TESTE DE IMPRESSAO"));
    EXPECT_TRUE(page.contains("Impressora: cozinha"));
    // 32 characters per line belong to 58mm paper; the printer in force stays at 48, its figure
    // for 80mm, as checked after cancelling.
    EXPECT_TRUE(page.contains("Caracteres: 32"));
    // The page went to the chosen queue alone and not to the printer in force as well.
    EXPECT_EQ(cups->job_count(QStringLiteral("balcao")), counter_jobs_before);
    // The printer in force did not change for the test.
    EXPECT_EQ(printer.printer_name().value_or(QString()), QStringLiteral("balcao"));
    EXPECT_EQ(printer.paper_width(), QStringLiteral("80mm"));

    dialog.cancel_btn->click();
    settle(runner);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // Cancelling leaves the shared printer as it was, and saves nothing.
    EXPECT_EQ(printer.printer_name().value_or(QString()), QStringLiteral("balcao"));
    EXPECT_EQ(printer.paper_width(), QStringLiteral("80mm"));
    EXPECT_EQ(printer.chars_per_line(), 48);
    EXPECT_EQ(printer.code_page(), QStringLiteral("ascii"));
    EXPECT_EQ(constants::open_settings()->value(constants::KEY_PRINTER_NAME).toString(), QStringLiteral("balcao"));
    EXPECT_EQ(constants::open_settings()->value(constants::KEY_PAPER_WIDTH).toString(), QStringLiteral("80mm"));

    // A later opening starts again from the stored settings.
    PrinterDialog again(printer, runner);
    settle(runner);
    EXPECT_EQ(again.printer_combo->currentData().toString(), QStringLiteral("balcao"));
    EXPECT_TRUE(again.radio_80mm->isChecked());
}

// A disabled queue makes sending fail while the printer is still listed, so the error path is
// reached with a valid selection.
TEST_F(PrinterDialogTest, FailedTestPage) {
    ASSERT_TRUE(cups->disable_queue(QStringLiteral("balcao"))) << cups->last_error().toStdString();
    // Enables the queue again in a destructor because a failed ASSERT returns early, and the later
    // tests share this queue.
    struct Restore {
        ~Restore() { cups->enable_queue(QStringLiteral("balcao")); }
    } restore;

    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    dialog.show();
    select(dialog, QStringLiteral("balcao"));
    std::vector<UnderBox> under;
    ModalWatcher modals(note_dialog(dialog, under));
    dialog.test_btn->click();
    settle(runner);
    const auto boxes = modals.boxes();

    const QString failure = QStringLiteral("❌ Falha ao enviar. Verifique se a impressora está ligada e instalada.");
    ASSERT_EQ(boxes.size(), 1u);
    ASSERT_EQ(under.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Falha ao enviar para a impressora.\n\nVerifique:\n"
                                            "1. Se a impressora está ligada\n"
                                            "2. Se o driver está instalado\n"
                                            "3. Se nenhum outro programa está usando a impressora"));
    EXPECT_EQ(boxes[0].icon, QMessageBox::Warning);
    EXPECT_EQ(under[0].status, failure);
    // The same text as under the box: closing the box does not clear the failure from the status
    // line.
    EXPECT_EQ(dialog.status_label->text(), failure);
    EXPECT_TRUE(dialog.status_label->styleSheet().contains(QStringLiteral("#ef4444")));
    // The test chose nothing for the shared printer.
    EXPECT_FALSE(printer.is_configured());
    // The width of a ThermalPrinter that nobody has configured.
    EXPECT_EQ(printer.paper_width(), QStringLiteral("80mm"));

    // Listing again writes the count in the colour left by the failure.
    dialog.refresh_btn->click();
    settle(runner);
    EXPECT_EQ(dialog.status_label->text(), QStringLiteral("2 impressora(s) encontrada(s)."));
    EXPECT_TRUE(dialog.status_label->styleSheet().contains(QStringLiteral("#ef4444")));
}

TEST_F(PrinterDialogTest, SaveWritesBothKeysAndReopens) {
    save_settings(QStringLiteral("balcao"), QStringLiteral("80mm"));
    ThermalPrinter printer;
    {
        // The inner scope destroys the dialog before the checks that follow, so the chosen printer
        // and width must have reached the printer object and the store by then.
        PrinterDialog dialog(printer, runner);
        settle(runner);
        dialog.show();
        select(dialog, QStringLiteral("cozinha"));
        dialog.radio_58mm->setChecked(true);
        std::vector<UnderBox> under;
        ModalWatcher modals(note_dialog(dialog, under));
        dialog.save_btn->click();
        settle(runner);
        const auto boxes = modals.boxes();

        ASSERT_EQ(boxes.size(), 1u);
        ASSERT_EQ(under.size(), 1u);
        EXPECT_EQ(boxes[0].title, QStringLiteral("Salvo"));
        EXPECT_EQ(boxes[0].text, QStringLiteral("Configuração da impressora salva com sucesso!"));
        EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
        EXPECT_EQ(under[0].status, QStringLiteral("✅ Configurações salvas com sucesso!"));
        EXPECT_TRUE(under[0].dialog_visible);  // accepted only after the box
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    EXPECT_EQ(printer.printer_name().value_or(QString()), QStringLiteral("cozinha"));
    EXPECT_EQ(printer.paper_width(), QStringLiteral("58mm"));

    // Both keys are on disk already, as a fresh store read sees them.
    const QString path = constants::open_settings()->fileName();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QByteArray stored = file.readAll();
    EXPECT_TRUE(stored.contains("name=cozinha")) << stored.constData();
    EXPECT_TRUE(stored.contains("paper_width=58mm")) << stored.constData();
    // Opened by organization and application name instead of through open_settings, to show that
    // both lead to the same store.
    QSettings fresh(constants::SETTINGS_ORGANIZATION, constants::SETTINGS_APPLICATION);
    EXPECT_EQ(fresh.value(constants::KEY_PRINTER_NAME).toString(), QStringLiteral("cozinha"));
    EXPECT_EQ(fresh.value(constants::KEY_PAPER_WIDTH).toString(), QStringLiteral("58mm"));

    // A new dialog, as at the next run, opens on the saved choice.
    ThermalPrinter next_run;
    PrinterDialog reopened(next_run, runner);
    settle(runner);
    EXPECT_EQ(reopened.printer_combo->currentData().toString(), QStringLiteral("cozinha"));
    EXPECT_TRUE(reopened.radio_58mm->isChecked());
    EXPECT_EQ(reopened.status_label->text(), QStringLiteral("Configuração anterior: cozinha (58mm)"));
}

TEST_F(PrinterDialogTest, SaveThatCannotBeWrittenIsNotReportedAsSaved) {
    // A folder where the settings file belongs makes every write fail.
    const QString path = constants::open_settings()->fileName();
    // The file has to go first, as a folder cannot be created where a file of the same name
    // exists.
    QFile::remove(path);
    ASSERT_TRUE(QDir().mkpath(path));
    // Removes the folder even after an early return, so that later tests can write settings again.
    // It is declared before the dialog and therefore runs after the dialog is gone.
    struct Cleanup {
        QString p;
        ~Cleanup() { QDir(p).removeRecursively(); }
    } cleanup{path};

    ThermalPrinter printer;
    PrinterDialog dialog(printer, runner);
    settle(runner);
    dialog.show();
    select(dialog, QStringLiteral("cozinha"));
    ModalWatcher modals;
    dialog.save_btn->click();
    settle(runner);
    const auto boxes = modals.boxes();

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].title, QStringLiteral("Erro"));
    EXPECT_EQ(boxes[0].text, QStringLiteral("Não foi possível salvar a configuração da impressora."));
    // A failed save leaves the dialog open and unaccepted, unlike a successful one, which closes
    // it once the box is answered.
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(dialog.status_label->styleSheet().contains(QStringLiteral("#ef4444")));
    // The choice still applies for this run.
    EXPECT_EQ(printer.printer_name().value_or(QString()), QStringLiteral("cozinha"));
}

// Covers the code page row in three steps: its place and entries, the row chosen for a stored
// value, and then a test page followed by a save in the same dialog.
TEST_F(PrinterDialogTest, CodePageRowTestsSavesAndReopens) {
    const QStringList texts = {QStringLiteral("Sem acentos (padrão)"), QStringLiteral("Português — CP860"),
                               QStringLiteral("Europa Ocidental — CP850")};
    // The row sits under the paper width, titled like the other groups.
    {
        ThermalPrinter printer;
        PrinterDialog dialog(printer, runner);
        settle(runner);
        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        ASSERT_TRUE(layout);
        QStringList groups;
        // Layout items run from top to bottom. Spacers and nested layouts have no widget, and the
        // cast turns that null into null again, so they are skipped.
        for (int i = 0; i < layout->count(); ++i)
            if (auto* g = qobject_cast<QGroupBox*>(layout->itemAt(i)->widget())) groups << g->title();
        EXPECT_EQ(groups, (QStringList{"Impressora", "Largura do Papel", QStringLiteral("Impressão Automática"),
                                       QStringLiteral("Acentuação")}));
        EXPECT_EQ(combo_texts(dialog.code_page_combo), texts);
        EXPECT_EQ(dialog.code_page_combo->styleSheet(), dialog.printer_combo->styleSheet());
        // The rows follow the order of CODE_PAGES, which lets the rest of the test choose a code
        // page by index: 1 for cp860 and 2 for cp850.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(dialog.code_page_combo->itemData(i).toString(), ThermalPrinter::CODE_PAGES()[i]);
    }
    // A stored value opens on its entry; an unknown one on the default.
    const std::pair<std::optional<QString>, int> stored[] = {
        {std::nullopt, 0}, {"cp860", 1}, {"cp850", 2}, {"latin1", 0}, {"", 0}};
    for (const auto& [value, index] : stored) {
        // Clears the store, and with it the code page of the previous round, so the first case
        // really runs without the key.
        save_settings(QStringLiteral("cozinha"), QStringLiteral("80mm"));
        if (value) {
            auto s = constants::open_settings();
            s->setValue(constants::KEY_CODE_PAGE, *value);
            s->sync();
        }
        ThermalPrinter printer;
        PrinterDialog dialog(printer, runner);
        settle(runner);
        EXPECT_EQ(dialog.code_page_combo->currentIndex(), index) << value.value_or("(none)").toStdString();
        EXPECT_EQ(printer.code_page(), QStringLiteral("ascii")) << "opening changes nothing";
    }

    // A test page in CP850 selects its table; the choice is not saved.
    save_settings(std::nullopt, std::nullopt);
    ThermalPrinter printer;
    {
        PrinterDialog dialog(printer, runner);
        settle(runner);
        dialog.show();
        select(dialog, QStringLiteral("cozinha"));
        dialog.code_page_combo->setCurrentIndex(2);
        const int before = cups->job_count(QStringLiteral("cozinha"));
        // The capture of a queue grows from job to job. This size marks where the new job starts,
        // and cutting there keeps earlier pages out of the byte checks.
        const qsizetype offset = cups->captured(QStringLiteral("cozinha")).size();
        {
            ModalWatcher modals;  // one watcher at a time: two would race for each box
            dialog.test_btn->click();
            settle(runner);
            ASSERT_EQ(modals.boxes().size(), 1u);
        }
        const QByteArray job = cups->wait_for_jobs(QStringLiteral("cozinha"), before + 1).mid(offset);
        // In ESC/POS, ESC @ resets the printer and ESC t with 2 selects the character table.
        // Matching from the first byte shows that the table is set right after the reset and ahead
        // of any text.
        EXPECT_TRUE(job.startsWith(QByteArray("\x1b\x40\x1b\x74\x02", 5))) << job.left(8).toHex().toStdString();
        EXPECT_TRUE(job.contains("Acentua\x87\xc6o: ")) << "ç and ã in CP850";
        EXPECT_EQ(printer.code_page(), QStringLiteral("ascii")) << "only saving changes the printer in force";
        // The key is missing altogether, not merely unchanged, because the store was cleared
        // before this dialog opened.
        EXPECT_FALSE(constants::open_settings()->contains(constants::KEY_CODE_PAGE));

        // "Salvar" writes the choice with the other two keys.
        dialog.code_page_combo->setCurrentIndex(1);
        // The first watcher went out of scope with its block, so this one alone sees the box from
        // saving.
        ModalWatcher saved;
        dialog.save_btn->click();
        settle(runner);
        ASSERT_EQ(saved.boxes().size(), 1u);
        EXPECT_EQ(saved.boxes()[0].title, QStringLiteral("Salvo"));
    }
    EXPECT_EQ(printer.code_page(), QStringLiteral("cp860"));
    QFile file(constants::open_settings()->fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray on_disk = file.readAll();
    EXPECT_TRUE(on_disk.contains("code_page=cp860")) << on_disk.constData();
    EXPECT_TRUE(on_disk.contains("name=cozinha")) << on_disk.constData();
    ThermalPrinter next_run;
    PrinterDialog reopened(next_run, runner);
    settle(runner);
    // Row 1 is cp860, the saved choice, not the cp850 that was only used for the test page.
    EXPECT_EQ(reopened.code_page_combo->currentText(), texts[1]);
}

// "Imprimir pedidos aceitos automaticamente nesta estação": under the paper
// width, in its own group of the same style; checked unless this station was
// saved not to print; "Salvar" writes it and tells the window.
TEST_F(PrinterDialogTest, AutomaticPrintingCheckboxSavesAndReopens) {
    ThermalPrinter printer;
    {
        PrinterDialog dialog(printer, runner);
        settle(runner);
        ASSERT_TRUE(dialog.auto_print_checkbox);
        EXPECT_EQ(dialog.auto_print_checkbox->text(),
                  QStringLiteral("Imprimir pedidos aceitos automaticamente nesta estação"));
        EXPECT_TRUE(dialog.auto_print_checkbox->isChecked()) << "a shop with one station sees no change";
        // The checkbox sits directly in its group box, so its parent is the group whose style and
        // position are compared.
        auto* group = qobject_cast<QGroupBox*>(dialog.auto_print_checkbox->parentWidget());
        ASSERT_TRUE(group);
        // The paper width group is searched for by title; it serves as the reference for both
        // style and position.
        QGroupBox* paper = nullptr;
        for (auto* g : dialog.findChildren<QGroupBox*>())
            if (g->title() == QStringLiteral("Largura do Papel")) paper = g;
        ASSERT_TRUE(paper);
        EXPECT_EQ(group->styleSheet(), paper->styleSheet());
        auto* layout = qobject_cast<QVBoxLayout*>(dialog.layout());
        // Directly below the paper width group, with nothing in between.
        EXPECT_EQ(layout->indexOf(group), layout->indexOf(paper) + 1);
        EXPECT_EQ(dialog.auto_print_checkbox->styleSheet(), QStringLiteral("QCheckBox { color: #e2e8f0; font-size: 13px; }"));

        // Unchecked and saved: written at once, and the window is told.
        select(dialog, QStringLiteral("cozinha"));
        dialog.auto_print_checkbox->setChecked(false);
        std::vector<bool> told;
        QObject::connect(&dialog, &PrinterDialog::auto_print_chosen, [&](bool enabled) { told.push_back(enabled); });
        ModalWatcher modals;
        dialog.save_btn->click();
        settle(runner);
        ASSERT_EQ(modals.boxes().size(), 1u);
        // Comparing the whole vector checks the number of signals as well as the value: one
        // emission, carrying false.
        EXPECT_EQ(told, std::vector<bool>{false});
    }
    QSettings fresh(constants::SETTINGS_ORGANIZATION, constants::SETTINGS_APPLICATION);
    // Compared as a QVariant because toBool() would also give false for a missing key.
    EXPECT_EQ(fresh.value(constants::KEY_PRINTER_AUTO), QVariant(false));
    {
        PrinterDialog reopened(printer, runner);
        settle(runner);
        EXPECT_FALSE(reopened.auto_print_checkbox->isChecked());
        // A test page prints whatever the box says.
        select(reopened, QStringLiteral("cozinha"));
        const int before = cups->job_count(QStringLiteral("cozinha"));
        ModalWatcher modals;
        reopened.test_btn->click();
        settle(runner);
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Sucesso"));
        EXPECT_FALSE(cups->wait_for_jobs(QStringLiteral("cozinha"), before + 1).isEmpty());
        // Exactly one more job: the test page was sent once, although automatic printing is off.
        EXPECT_EQ(cups->job_count(QStringLiteral("cozinha")), before + 1);
    }
}
