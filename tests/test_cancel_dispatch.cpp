/*
 * Runs the cancel, dispatch and quick registration dialogs against a small HTTP shop on loopback
 * in the same process. The shop answers from its own threads with JSON the tests set beforehand
 * and records every request, so a test can check both what the operator sees and what went over
 * the wire. One mutex guards the answers and the record. main starts the shop, publishes its
 * address and pointer, and only then runs the tests; the fixture resets the shop before each test,
 * and settle(api) must come between an action and the checks on its outcome.
 */
#include "api/api_runner.h"
#include "api/client.h"
#include "support/settle.h"
#include "ui/cancel_dialog.h"
#include "ui/dispatch_dialog.h"
#include "ui/quick_deliveryman_dialog.h"

#include "support/modal_watcher.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QTest>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <map>
#include <mutex>
#include <thread>

namespace {

// ---- a shop on loopback that speaks the four endpoints the dialogs use ----

const std::string TOKEN(64, 'a');

// A copy of what a test needs from a request, since httplib's own object lives only as long as its
// handler.
struct Request {
    std::string method;
    std::string path;
    // For a form post httplib puts the body's fields into params; a multimap keeps a key that was
    // sent twice.
    std::multimap<std::string, std::string> form;
};

// The handlers run on the server's threads while the tests set answers and read requests on the
// main one, so whatever both sides touch is reached under _mutex. Answers stay in force until they
// are replaced or reset; only the courier list can be given as a sequence.
class Shop {
public:
    // Registers the handlers, binds, and then serves on a thread of its own. Binding first makes
    // the port known to the caller before the thread starts, and listen_after_bind() blocks until
    // the server is stopped, so it cannot run on the test's thread.
    int start() {
        // Offers the CSRF token in a hidden input; the cancellation test later expects the same
        // token in the posted form.
        _server.Get("/tenant/dashboard", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            res.set_content("<html><form><input type=\"hidden\" name=\"csrf_token\" value=\"" +
                                TOKEN + "\"></form></html>",
                            "text/html");
        });
        _server.Post("/tenant/orders/update-api",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         res.set_content(answer(_update).dump(), "application/json");
                     });
        _server.Get("/api/deliverymen/list", [this](const httplib::Request& req, httplib::Response& res) {
            record(req);
            // Taken only after record() has returned: record() locks the same mutex, which is not
            // recursive, and holding it already would deadlock.
            std::lock_guard lock(_mutex);
            // Queued answers are used up one per load; once the queue is empty, _list is given
            // every time.
            Json body = _lists.empty() ? _list : _lists.front();
            if (!_lists.empty())
                _lists.erase(_lists.begin());
            res.set_content(body.dump(), "application/json");
        });
        _server.Post("/tenant/deliverymen/quick-store",
                     [this](const httplib::Request& req, httplib::Response& res) {
                         record(req);
                         res.set_content(answer(_quick).dump(), "application/json");
                     });
        const int port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        return port;
    }
    // The server is stopped before the join, because the thread ends only when listen_after_bind()
    // returns. The joinable() check allows a call with no thread running.
    void stop() {
        _server.stop();
        if (_thread.joinable())
            _thread.join();
    }

    // Back to the defaults: no requests, an empty courier list, and success for both posts. The
    // default registration answers with id 99, which matters to the tests that look for the new
    // courier in the reloaded list.
    void reset() {
        std::lock_guard lock(_mutex);
        _requests.clear();
        _list = Json{{"success", true}, {"deliverymen", Json::array()}};
        _lists.clear();
        _update = Json{{"success", true}};
        _quick = Json{{"success", true}, {"deliveryman", {{"id", 99}}}};
    }
    // The courier list answer; `then` are answers for the following loads.
    void set_list(const Json& first, const std::vector<Json>& then = {}) {
        std::lock_guard lock(_mutex);
        _lists.clear();
        _lists.push_back(first);
        for (const Json& j : then)
            _lists.push_back(j);
        // The last answer also becomes the standing one. With NO_COURIER first and TWO_COURIERS in
        // `then`, load 1 finds nobody, load 2 finds two, and every later load finds the same two.
        // With a single answer all loads get it.
        _list = _lists.back();
    }
    void set_update(const Json& j) {
        std::lock_guard lock(_mutex);
        _update = j;
    }
    void set_quick(const Json& j) {
        std::lock_guard lock(_mutex);
        _quick = j;
    }
    // Returns copies in order of arrival, so the caller can look at them without the lock while
    // the server goes on recording. The path must match exactly.
    std::vector<Request> requests(const std::string& path) const {
        std::lock_guard lock(_mutex);
        std::vector<Request> out;
        for (const Request& r : _requests)
            if (r.path == path)
                out.push_back(r);
        return out;
    }

private:
    // The record is built before the lock is taken, which is then held only for the append.
    void record(const httplib::Request& req) {
        Request r{req.method, req.path, {}};
        for (const auto& [k, v] : req.params)
            r.form.emplace(k, v);
        std::lock_guard lock(_mutex);
        _requests.push_back(std::move(r));
    }
    // The parameter is a reference on purpose: the copy is made by the return, under the lock.
    // Passed by value, the member would be copied before the lock was taken.
    Json answer(const Json& j) {
        std::lock_guard lock(_mutex);
        return j;
    }

    httplib::Server _server;
    std::thread _thread;
    // Mutable so that the const requests() can lock it.
    mutable std::mutex _mutex;
    std::vector<Request> _requests;
    // The standing list answer, given when _lists is empty.
    Json _list;
    // Answers for the next loads, the front one first.
    std::vector<Json> _lists;
    Json _update;
    Json _quick;
};

// Points to the server that lives in main, which sets it before the tests run; nothing here owns
// it.
Shop* shop = nullptr;

const std::string UPDATE = "/tenant/orders/update-api";
const std::string LIST = "/api/deliverymen/list";
const std::string QUICK = "/tenant/deliverymen/quick-store";

// Returns a marker for a key that was not sent, so that a missing field and a field sent empty can
// be told apart.
std::string field(const Request& r, const std::string& key) {
    auto it = r.form.find(key);
    return it == r.form.end() ? std::string("<absent>") : it->second;
}

// The default total has thousands and a single decimal, so its display as "1.234,50" exercises
// both separators and the padding. Passing std::nullopt as the name gives an order without a
// customer name.
OrderPtr make_order(qint64 id = 7, OptText name = QStringLiteral("Ana Lima"), double total = 1234.5) {
    auto o = std::make_shared<Order>();
    o->id = id;
    o->customer_name = std::move(name);
    o->total = total;
    o->status = QStringLiteral("ready");
    return o;
}

// Shared by all three groups of tests through aliases. Every test gets a clean shop and its own
// client and runner.
class Dialogs : public ::testing::Test {
protected:
    void SetUp() override { shop->reset(); }
    // Declared before api, because members are initialized in order of declaration and the runner
    // is built from this pointer.
    std::shared_ptr<ApiClient> client = std::make_shared<ApiClient>();
    ApiRunner api{client};
};

// ---- CancelDialog ---------------------------------------------------------

using CancelDialogTest = Dialogs;

TEST_F(CancelDialogTest, OpensWithTheReasonListAndNothingChosen) {
    CancelDialog dlg(make_order(7, QStringLiteral("Ana Lima")), api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Cancelar Pedido #7"));
    EXPECT_GE(dlg.minimumWidth(), 460);
    EXPECT_GE(dlg.minimumHeight(), 440);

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
    // Stops the test on a different count, since the loop takes its limit from the combo and its
    // index into expected would run out of range.
    ASSERT_EQ(dlg.reason_combo->count(), int(expected.size()));
    for (int i = 0; i < dlg.reason_combo->count(); ++i) {
        EXPECT_EQ(dlg.reason_combo->itemData(i).toString(), expected[size_t(i)].first);
        EXPECT_EQ(dlg.reason_combo->itemText(i), expected[size_t(i)].second);
    }
    ASSERT_EQ(CancelDialog::CANCEL_REASONS.size(), 12u);
    EXPECT_EQ(dlg.reason_combo->currentIndex(), 0);
    // Asked relative to the dialog, which is not shown in this test; plain isVisible() would be
    // false whatever the dialog had decided.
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
    // Looked up by text in any order, so these captions must exist but further labels are allowed.
    for (const char* text :
         {"Cancelar Pedido", "#7 — Ana Lima", "⚠️", "Motivo *",
          "O estoque será restaurado e pontos de fidelidade estornados (se aplicável)."})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

// A missing name becomes an empty string in the caption; the number and separator remain.
TEST_F(CancelDialogTest, NullCustomerNameShowsAnEmptyName) {
    CancelDialog dlg(make_order(8, std::nullopt), api);
    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("#8 — ")));
}

// One step the operator takes, and whether the confirm button is then enabled.
struct Step {
    // Typing is a kind of its own because, unlike the others, it must leave the button as it was.
    enum Kind { Reason, Tick, Untick, Type } kind;
    QString arg;
    bool enabled;
};

// Applies the button's rule as a table of operator steps. The rule wants a tick, a reason and, for
// "outros", text that is not blank; it is applied when the box or the reason changes. Traced for
// "erasing after enabling": "outros" gives false, typing "Motivo" stays false, the tick gives
// true, and clearing the text leaves it true.
TEST_F(CancelDialogTest, ConfirmFollowsTheRuleOnlyOnToggleAndReasonChange) {
    const auto R = [](const char* code, bool en) { return Step{Step::Reason, code, en}; };
    const auto T = [](bool en) { return Step{Step::Tick, {}, en}; };
    const auto U = [](bool en) { return Step{Step::Untick, {}, en}; };
    const auto W = [](const char* text, bool en) { return Step{Step::Type, text, en}; };
    // The expected value stands next to each step, so a case reads as a timeline; the blank text
    // of spaces, tab and line breaks must count as no text at all.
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
        // Built anew for every case, because the rule depends on state that earlier steps leave
        // behind.
        CancelDialog dlg(make_order(), api);
        int n = 0;
        for (const Step& s : steps) {
            switch (s.kind) {
            case Step::Reason:
                dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(s.arg));
                break;
            case Step::Tick:
                dlg.confirm_check->setChecked(true);
                break;
            case Step::Untick:
                dlg.confirm_check->setChecked(false);
                break;
            case Step::Type:
                dlg.custom_reason->setPlainText(s.arg);
                break;
            }
            EXPECT_EQ(dlg.confirm_btn->isEnabled(), s.enabled) << label << ", step " << n;
            ++n;
        }
    }
}

// The text typed under "outros" outlives two other selections, one of them the prompt row, though
// the field is hidden in between.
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

// Looks at the posted form itself. The third case types "não enviar" under "outros" and then moves
// to "endereco_errado": the hidden text must not travel with the other reason.
TEST_F(CancelDialogTest, SendsTheCodeAndOnlyForOutrosTheTrimmedText) {
    struct Case {
        const char* label;
        std::vector<std::pair<QString, QString>> reasons;  // (code, text typed) in order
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
        // Clears the requests of the previous case, so that exactly one can be expected below.
        shop->reset();
        CancelDialog dlg(make_order(31), api);
        for (const auto& [code, text] : c.reasons) {
            dlg.reason_combo->setCurrentIndex(dlg.reason_combo->findData(code));
            // An empty text means that nothing is typed for this reason; the field is left alone.
            if (!text.isEmpty())
                dlg.custom_reason->setPlainText(text);
        }
        dlg.confirm_check->setChecked(true);
        ASSERT_TRUE(dlg.confirm_btn->isEnabled()) << c.label;
        // Done after the tick, since typing does not apply the rule again: the button stays
        // enabled and the request goes out without custom_cancel_reason.
        if (c.erase_after_enabling)
            dlg.custom_reason->clear();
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
        // A cancellation names no courier, though it goes to the same endpoint as a dispatch.
        EXPECT_EQ(field(sent[0], "deliveryman_id"), "<absent>");
        EXPECT_EQ(field(sent[0], "csrf_token"), TOKEN);
    }
}

// Four answers that are not a success: one with an error text, which is shown as it came, and
// three without a usable one, which all lead to the fixed sentence. The last has no "success" key,
// so its absence counts as a refusal.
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
        // The dialog must really be on screen for isVisible() to prove that the refusal did not
        // close it.
        dlg.show();
        ModalWatcher modals;
        dlg.confirm_btn->click();
        settle(api);
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Erro"));
        // In this dialog the service's words are the main text of the box.
        EXPECT_EQ(modals.boxes()[0].text, shown);
        EXPECT_EQ(modals.boxes()[0].parent, &dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.reason_combo->currentData().toString(), QStringLiteral("outros"));
        EXPECT_EQ(dlg.custom_reason->toPlainText(), QStringLiteral("Cozinha fechou"));
        EXPECT_TRUE(dlg.confirm_check->isChecked());
        // The button is usable again after the refusal, so the operator can retry with the same
        // input.
        EXPECT_TRUE(dlg.confirm_btn->isEnabled());
        EXPECT_EQ(shop->requests(UPDATE).size(), 1u);
    }
}

// Uses a form that is ready to send, so the absence of a request is due to the button pressed and
// not to missing input.
TEST_F(CancelDialogTest, VoltarRejectsWithoutSending) {
    CancelDialog dlg(make_order(), api);
    dlg.reason_combo->setCurrentIndex(1);
    dlg.confirm_check->setChecked(true);
    dlg.back_btn->click();
    settle(api);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

// ---- DispatchDialog -------------------------------------------------------

using DispatchDialogTest = Dialogs;

// One active and one inactive courier; the list shows the second with "(inativo)" after the name.
// With the prompt in row 0, id 5 is row 1 and id 9 is row 2.
const Json TWO_COURIERS = {
    {"success", true},
    {"deliverymen",
     {{{"id", 5}, {"name", "João Moto"}, {"status", "active"}},
      {{"id", 9}, {"name", "Pedro"}, {"status", "inactive"}}}}};
const Json NO_COURIER = {{"success", true}, {"deliverymen", Json::array()}};

QStringList entries(const QComboBox* combo) {
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// Counts the captions of the manual field and checks that there are as many line edits. A second
// field added without its caption, or a caption without a field, therefore fails here too.
int count_manual_fields(const DispatchDialog& dlg) {
    int n = 0;
    for (auto* l : dlg.findChildren<QLabel*>())
        if (l->text() == QStringLiteral("Ou digite o ID do entregador:"))
            ++n;
    EXPECT_EQ(int(dlg.findChildren<QLineEdit*>().size()), n);
    return n;
}

// The load starts with the construction: settling is enough to fill the list, without show(). The
// total 1234.5 must appear in Brazilian form as "R$ 1.234,50".
TEST_F(DispatchDialogTest, ListsTheCouriersBeforeItIsShown) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(12, QStringLiteral("Ana Lima"), 1234.5), api);
    settle(api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Despachar Pedido #12"));
    EXPECT_EQ(entries(dlg.dm_combo),
              (QStringList{"Selecionar entregador...", "João Moto", "Pedro (inativo)"}));
    EXPECT_EQ(dlg.dm_combo->currentIndex(), 0);
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    EXPECT_TRUE(dlg.dispatch_btn->isEnabled());
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("2 entregadores carregados."));
    // The manual field does not exist until a load finds no courier, so tests check the pointer
    // before using it.
    EXPECT_EQ(dlg.manual_input, nullptr);
    EXPECT_EQ(count_manual_fields(dlg), 0);
    EXPECT_EQ(shop->requests(LIST).size(), 1u);

    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    for (const char* text : {"Despachar Pedido", "Pedido #12 — Ana Lima", "Total: R$ 1.234,50",
                             "Selecione o Entregador"})
        EXPECT_TRUE(labels.contains(QString::fromUtf8(text))) << text;
}

// The prompt in row 0 counts as no choice, and with couriers loaded there is no typed number to
// fall back on, so the dialog warns instead of sending.
TEST_F(DispatchDialogTest, NoCourierChosenWarnsAndSendsNothing) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(), api);
    settle(api);
    ModalWatcher modals;
    dlg.dispatch_btn->click();
    settle(api);
    ASSERT_EQ(modals.boxes().size(), 1u);
    EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Aviso"));
    EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Selecione um entregador ou digite um ID válido."));
    EXPECT_EQ(modals.boxes()[0].parent, &dlg);
    EXPECT_NE(dlg.result(), QDialog::Accepted);
    EXPECT_TRUE(shop->requests(UPDATE).empty());
}

TEST_F(DispatchDialogTest, ChosenCourierIsSentAndTheDialogAccepts) {
    shop->set_list(TWO_COURIERS);
    DispatchDialog dlg(make_order(12), api);
    settle(api);
    // Row 2 is Pedro with id 9, the value expected on the wire below.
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
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "9");
    EXPECT_EQ(field(sent[0], "cancel_reason_code"), "<absent>");
}

// An empty list, a refusal, a missing key and a value of the wrong type all end the same way: a
// disabled list, a message and a field for typing the id. The dispatch button stays enabled, as
// the typed id is now the way to dispatch.
TEST_F(DispatchDialogTest, EmptyOrFailedLoadFallsBackToTheManualId) {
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
        EXPECT_TRUE(dlg.manual_input->isVisibleTo(&dlg));
        EXPECT_TRUE(dlg.manual_label->isVisibleTo(&dlg));
        EXPECT_EQ(dlg.manual_input->placeholderText(), QStringLiteral("ID numérico..."));
        EXPECT_TRUE(dlg.dispatch_btn->isEnabled()) << label;
        // Directly under the status line: caption, then field.
        auto* layout = qobject_cast<QVBoxLayout*>(dlg.layout());
        // Positions are taken relative to the status line, so other rows may be added above it
        // without breaking the check.
        const int status_at = layout->indexOf(dlg.status_label);
        EXPECT_EQ(layout->indexOf(dlg.manual_label), status_at + 1);
        EXPECT_EQ(layout->indexOf(dlg.manual_input), status_at + 2);
        // Nothing may follow the field but the spacer, so no second caption or field was put in.
        EXPECT_EQ(layout->itemAt(status_at + 3)->spacerItem() != nullptr, true);
    }
}

// The text is trimmed and must then be a whole number in ASCII digits, with an optional sign: " 42
// " is sent as 42 and "+8" as 8, while "4.2", "4 2" and Arabic digits warn. Twenty nines exceed
// the largest 64-bit value, about 9.2 times 10 to the 18th, and warn as well. "0" passes as a
// number but the request then carries no deliveryman_id.
TEST_F(DispatchDialogTest, TypedIdMustBeAWholeNumber) {
    struct Case {
        QString typed;
        bool warns;
        std::string sent;  // deliveryman_id on the wire
    };
    const std::vector<Case> cases = {
        {"", true, ""},          {"   ", true, ""},    {"abc", true, ""},
        {"4.2", true, ""},       {"4 2", true, ""},    {"42a", true, ""},
        {"٤٢", true, ""},        {" 42 ", false, "42"}, {"\t7\n", false, "7"},
        {"+8", false, "8"},      {"0", false, "<absent>"},
        {"99999999999999999999", true, ""},
    };
    for (const Case& c : cases) {
        shop->reset();
        // The manual field exists only after a load without couriers, so every case needs this
        // answer before the dialog is built.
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

// Push buttons in a QDialog are auto-default, so Return in a line edit may press another button
// than the one meant. Here it must dispatch with the typed id and not open the registration.
TEST_F(DispatchDialogTest, EnterInTheTypedIdDispatchesInsteadOfOpeningTheRegistration) {
    shop->set_list(NO_COURIER);
    DispatchDialog dlg(make_order(3), api);
    settle(api);
    ASSERT_NE(dlg.manual_input, nullptr);
    dlg.show();
    bool registration_opened = false;
    // Only notes whether the registration appeared; returning false leaves the window to the
    // watcher.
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

// A refusal keeps the dialog open with the chosen courier still selected, so that the operator can
// try again or pick another.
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
        EXPECT_TRUE(dlg.isVisible());
        ASSERT_EQ(modals.boxes().size(), 1u);
        EXPECT_EQ(modals.boxes()[0].title, QStringLiteral("Erro"));
        EXPECT_EQ(modals.boxes()[0].text, shown);
        EXPECT_EQ(modals.boxes()[0].parent, &dlg);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.dm_combo->currentIndex(), 1);
    }
}

// Six entries give three rows. An id sent as the string "14" is accepted; a record without an id,
// one with a null id and an entry that is not an object are left out. A missing or null name is
// replaced by the id, as in "#21". The status line counts the rows shown, not the entries
// received.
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
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("3 entregadores carregados."));
    // Row 1 is the record with the string id, which must reach the shop as 14.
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
    // Shared through a pointer, because the handler captures by value and may be copied; all
    // copies must agree that the form was filled once.
    auto used = std::make_shared<bool>(false);
    return [=](QWidget* w) {
        auto* q = qobject_cast<QuickDeliverymanDialog*>(w);
        // Other windows, and the registration when it shows again after its first save, are not
        // handled here.
        if (!q || *used)
            return false;
        *used = true;
        q->name_input->setText(name);
        q->phone_input->setText(phone);
        QPushButton* btn = save ? q->save_btn : q->cancel_btn;
        // Clicks from the event loop, after this handler has returned. With the button as context,
        // Qt drops the timer if the button is destroyed first.
        QTimer::singleShot(0, btn, [btn] { btn->click(); });
        return true;
    };
}

// Goes from an empty list through a registration to a list with two couriers. Name and phone are
// trimmed before sending, and the manual field made by the first load stays although it is no
// longer needed.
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
    EXPECT_EQ(field(quick[0], "name"), "Rafa Entregas");
    EXPECT_EQ(field(quick[0], "phone"), "(11) 98888-7777");
    EXPECT_EQ(field(quick[0], "receives_delivery_fee"), "1");
    EXPECT_EQ(field(quick[0], "is_temporary"), "1");
    // One load at construction and one after the registration.
    EXPECT_EQ(shop->requests(LIST).size(), 2u);

    EXPECT_EQ(entries(dlg.dm_combo),
              (QStringList{"Selecionar entregador...", "João Moto", "Pedro (inativo)"}));
    // The shop's default answer names id 99 and the form "Rafa Entregas"; neither is in the
    // reloaded list, so the prompt stays selected.
    EXPECT_EQ(dlg.dm_combo->currentIndex(), 0);
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    EXPECT_EQ(dlg.status_label->text(), QStringLiteral("2 entregadores carregados."));
    EXPECT_EQ(count_manual_fields(dlg), 1);
    EXPECT_TRUE(dlg.manual_input->isVisibleTo(&dlg));

    // A courier chosen in the list wins over the typed number.
    dlg.manual_input->setText(QStringLiteral("77"));
    dlg.dm_combo->setCurrentIndex(1);
    dlg.dispatch_btn->click();
    settle(api);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    // João's id from row 1, not the typed 77.
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "5");
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
}

// The first load finds couriers and so makes no manual field; the reload after the registration
// finds none and adds it. The list stays enabled this time, yet its only row offers no courier, so
// the typed 31 must be used.
TEST_F(DispatchDialogTest, TypedIdIsReadWhenTheListOffersNoCourier) {
    // After a successful load a later empty load keeps the list enabled.
    shop->set_list(TWO_COURIERS, {NO_COURIER});
    DispatchDialog dlg(make_order(), api);
    settle(api);
    ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000")));
    dlg.quick_btn->click();
    settle(api);
    EXPECT_EQ(entries(dlg.dm_combo), QStringList{"Nenhum entregador cadastrado"});
    EXPECT_TRUE(dlg.dm_combo->isEnabled());
    ASSERT_NE(dlg.manual_input, nullptr);
    dlg.manual_input->setText(QStringLiteral("31"));
    dlg.dispatch_btn->click();
    settle(api);
    const auto sent = shop->requests(UPDATE);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(field(sent[0], "deliveryman_id"), "31");
}

// The field is made once and reused: three loads without couriers, one at construction and one
// after each registration, still leave a single caption and field.
TEST_F(DispatchDialogTest, ReloadThatFindsNoCourierAgainAddsNoSecondField) {
    shop->set_list(NO_COURIER);
    DispatchDialog dlg(make_order(), api);
    settle(api);
    for (int i = 0; i < 2; ++i) {
        // A new handler for every pass, as each one fills the form only once.
        ModalWatcher modals(fill_quick(QStringLiteral("Bia"), QStringLiteral("11999990000")));
        dlg.quick_btn->click();
        settle(api);
    }
    EXPECT_EQ(shop->requests(QUICK).size(), 2u);
    EXPECT_EQ(shop->requests(LIST).size(), 3u);
    EXPECT_EQ(count_manual_fields(dlg), 1);
    EXPECT_EQ(entries(dlg.dm_combo), QStringList{"Nenhum entregador cadastrado"});
    EXPECT_FALSE(dlg.dm_combo->isEnabled());
}

// After a registration the new courier is the one chosen in the reloaded
// list: by the id the service answered, else by the name as sent.
TEST_F(DispatchDialogTest, QuickRegistrationSelectsTheNewCourier) {
    // The new courier stands in the middle, in row 2 after the prompt, so selecting the first or
    // the last row would not pass.
    const Json with_new = {{"success", true},
                           {"deliverymen", {{{"id", 5}, {"name", "João Moto"}},
                                            {{"id", 99}, {"name", "Rafa Entregas"}},
                                            {{"id", 8}, {"name", "Pedro"}, {"status", "inactive"}}}}};
    // Each answer goes with the row expected afterwards. The last answers with id 5 although "Rafa
    // Entregas" was sent, so the id must lead to row 1 and not the name to row 2.
    const std::pair<Json, int> cases[] = {
        {Json{{"success", true}, {"deliveryman", {{"id", 99}, {"name", "Rafa Entregas"}}}}, 2},
        {Json{{"success", true}}, 2},                                  // no record: by the name
        {Json{{"success", true}, {"deliveryman", {{"id", 5}}}}, 1},    // the id wins over the name
    };
    for (const auto& [answer, chosen] : cases) {
        SCOPED_TRACE(answer.dump());
        shop->reset();
        // The first load does not know the new courier; only the reload after the registration
        // does.
        shop->set_list(TWO_COURIERS, {with_new});
        shop->set_quick(answer);
        DispatchDialog dlg(make_order(44), api);
        settle(api);
        // Typed with blanks around it: the search by name has to use the trimmed text that was
        // sent.
        ModalWatcher modals(fill_quick(QStringLiteral(" Rafa Entregas "), QStringLiteral("11988887777")));
        dlg.quick_btn->click();
        settle(api);
        EXPECT_EQ(dlg.dm_combo->currentIndex(), chosen);
        // Dispatches at once, to show that the row selected for the operator is also the courier
        // that is sent.
        dlg.dispatch_btn->click();
        settle(api);
        const auto sent = shop->requests(UPDATE);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(field(sent[0], "deliveryman_id"), chosen == 2 ? "99" : "5");
    }
}

TEST_F(DispatchDialogTest, ClosingTheQuickRegistrationLeavesTheListUntouched) {
    // A reload would get the empty list and lose the selection, so any load after the cancelled
    // registration shows up in the checks below.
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

// The labels are compared as a whole list, in order, so an extra or moved caption fails here.
TEST_F(QuickDialogTest, OpensEmpty) {
    QuickDeliverymanDialog dlg(api);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Novo Entregador"));
    EXPECT_EQ(dlg.name_input->placeholderText(), QStringLiteral("Nome do entregador..."));
    EXPECT_EQ(dlg.phone_input->placeholderText(), QStringLiteral("(00) 00000-0000"));
    QStringList labels;
    for (auto* l : dlg.findChildren<QLabel*>())
        labels << l->text();
    EXPECT_EQ(labels, (QStringList{"Cadastro Expresso", "Nome Completo", "WhatsApp"}));
    EXPECT_EQ(dlg.save_btn->text(), QStringLiteral("Salvar"));
    EXPECT_EQ(dlg.cancel_btn->text(), QStringLiteral("Cancelar"));
}

// Both fields are required and blanks alone count as empty, a tab included. The shop is not reset
// inside the loop, so the check after it covers all four cases.
TEST_F(QuickDialogTest, MissingNameOrPhoneWarnsAndSendsNothing) {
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
    EXPECT_TRUE(shop->requests(QUICK).empty());
}

// The fields keep exactly what was typed, outer blanks included: trimming applies to what is sent
// and is not written back to the form.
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
        EXPECT_EQ(modals.boxes()[0].text, shown);
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        EXPECT_EQ(dlg.name_input->text(), QStringLiteral(" Bia "));
        EXPECT_EQ(dlg.phone_input->text(), QStringLiteral("11999990000"));
        EXPECT_EQ(shop->requests(QUICK).size(), 1u);
    }
}

// Return in the phone field must press "Salvar", though the dialog has a second button. The answer
// holds no courier record, which shows that success alone is enough to accept.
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

// The list is loaded again only after a successful registration; after the refusal the single load
// from the construction remains.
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
    EXPECT_EQ(modals.boxes()[0].text, QStringLiteral("Limite de entregadores"));
    EXPECT_EQ(shop->requests(LIST).size(), 1u);
}

} // namespace

// Has its own main because the shop must be listening and its address set before any client is
// made.
int main(int argc, char** argv) {
    Shop server;
    const int port = server.start();
    if (port <= 0)
        return 2;
    // Before anything reads the service's address.
    qputenv("KORVANA_BASE_URL", QByteArray("http://127.0.0.1:") + QByteArray::number(port));
    // Before the tests run, since the fixture's SetUp goes through this pointer.
    shop = &server;
    int rc = 0;
    {
        // Lives in an inner scope so that it is destroyed while the shop is still running; widgets
        // need it to exist for the whole test run.
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        // Kept in rc so that the clean-up below runs before the result is returned.
        rc = RUN_ALL_TESTS();
    }
    // Ends the listening thread and waits for it before the server object goes out of scope.
    server.stop();
    return rc;
}
