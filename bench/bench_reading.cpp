// The poll worker's reading of an order list answer, 50 and 300 orders: the
// UTF-8 repair and the reader as the client runs them (simdjson copied into
// the JSON type), against the reader as it was (support/reader_before.h) and
// against nlohmann's lexer alone (a SAX handler that keeps nothing: the floor
// of any reader built on it). Both readers must give the same value.
//
//   ./bench_reading
//   valgrind --tool=callgrind --toggle-collect='*read_once*' ./bench_reading --callgrind=now:300
//   (before:300, floor:300 likewise; digests:300 for the records' digests the
//   worker adds for the board, on top of the reading)

#include "support/reader_before.h"

#include "../tests/support/board_shop.h"

#include "api/client.h"
#include "api/json.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// An order list as the service sends it: the record the board tests use,
// with the address, the add-ons and the texts a real record carries.
std::string answer_text(int count) {
    Json list = Json::array();
    for (int i = count - 1; i >= 0; --i) {
        Json r = order_record(5000 + i, "accepted", "money", "Cliente Número " + std::to_string(i));
        r["order_number"] = "P" + std::to_string(5000 + i);
        r["delivery_address"] =
            Json{{"street", "Rua das Acácias"}, {"number", std::to_string(100 + i)}, {"neighborhood", "Centro"},
                 {"city", "São Paulo"}, {"state", "SP"}, {"complement", "apto 12"}}
                .dump();
        r["notes"] = "Sem cebola, por favor";
        r["total_formatted"] = "R$ 35,00";
        r["payment_formatted"] = "Dinheiro";
        r["delivery_label"] = "Entrega";
        r["accepted_at"] = "2026-01-01 12:01:00";
        r["items"][0]["addons_json"] = R"([{"name":"Bacon","price":"3,00"},{"name":"Queijo","price":"2,00"}])";
        r["items"].push_back(Json{{"id", i * 10 + 1}, {"product_id", 2}, {"product_name", "Refrigerante 2L"},
                                  {"quantity", 1}, {"unit_price", "10,00"}, {"total_price", "10,00"},
                                  {"obs", nullptr}, {"variation_name", "Gelado"}});
        list.push_back(r);
    }
    return Json{{"orders", list}, {"server_time", "2026-01-01 12:30:00"}}.dump();
}

// A handler that keeps nothing.
struct Floor {
    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool string(std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool start_object(std::size_t) { return true; }
    bool end_object() { return true; }
    bool start_array(std::size_t) { return true; }
    bool end_array() { return true; }
    bool key(std::string&) { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }
};

[[gnu::noinline]] Json read_once_now(const std::string& body) {
    bool replaced = false;
    const std::string repaired = json_read::repair_utf8(body, &replaced);
    std::vector<std::string> dropped;
    return json_read::parse_answer(repaired, &dropped);
}

[[gnu::noinline]] Json read_once_before(const std::string& body) {
    const std::string repaired = json_read::repair_utf8(body);
    std::vector<std::string> dropped;
    return reader_before::parse_answer(repaired, &dropped);
}

// What the worker adds for the board, on the text it has already repaired
// and read (this body is valid UTF-8): each record's text, and its digest.
[[gnu::noinline]] std::size_t digests_once(const std::string& body) {
    const auto texts = json_read::member_list_texts(body, "orders");
    std::size_t made = 0;
    if (texts)
        for (std::string_view t : *texts) made += ApiClient::record_digest(t).size();
    return made;
}

[[gnu::noinline]] bool read_once_floor(const std::string& body) {
    Floor floor;
    return Json::sax_parse(body.begin(), body.end(), &floor);
}

void BM_Read(benchmark::State& state, int mode) {
    const std::string body = answer_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        if (mode == 0) benchmark::DoNotOptimize(read_once_before(body));
        else if (mode == 1) benchmark::DoNotOptimize(read_once_now(body));
        else if (mode == 2) benchmark::DoNotOptimize(read_once_floor(body));
        else benchmark::DoNotOptimize(digests_once(body));
    }
    state.counters["bytes"] = static_cast<double>(body.size());
}
void BM_Read_Before(benchmark::State& state) { BM_Read(state, 0); }
void BM_Read_Now(benchmark::State& state) { BM_Read(state, 1); }
void BM_Read_LexerFloor(benchmark::State& state) { BM_Read(state, 2); }
void BM_RecordDigests(benchmark::State& state) { BM_Read(state, 3); }
BENCHMARK(BM_Read_Before)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_Now)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read_LexerFloor)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordDigests)->Arg(50)->Arg(300)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // --callgrind=MODE:N: ten readings and nothing else (the check below
    // would be counted with them).
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--callgrind=", 12) != 0) continue;
        const char* mode = argv[i] + 12;
        const char* colon = std::strchr(mode, ':');
        const std::string body = answer_text(colon ? std::atoi(colon + 1) : 300);
        for (int k = 0; k < 10; ++k) {
            if (std::strncmp(mode, "before", 6) == 0) benchmark::DoNotOptimize(read_once_before(body));
            else if (std::strncmp(mode, "floor", 5) == 0) benchmark::DoNotOptimize(read_once_floor(body));
            else if (std::strncmp(mode, "digests", 7) == 0) benchmark::DoNotOptimize(digests_once(body));
            else benchmark::DoNotOptimize(read_once_now(body));
        }
        std::printf("10 readings of %zu bytes (%s)\n", body.size(), mode);
        return 0;
    }
    for (int n : {50, 300}) {
        const std::string body = answer_text(n);
        if (read_once_now(body) != read_once_before(body)) {
            std::fprintf(stderr, "the readers disagree on %d orders\n", n);
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
