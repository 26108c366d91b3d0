#pragma once

#include "api/json.h"

#include <QString>

// What the spooler says of a job once it was handed over, and of the queue it
// waits in; and how the CUPS tools' answers say it. Plain functions: the
// programs are run by ThermalPrinter.
namespace print_queue {

// A job is unfinished while the spooler still holds it unprinted; finished
// once it printed or is gone (whoever removed it). Unknown: the spooler
// could not be asked, so nothing follows from it.
enum class JobState { Unfinished, Finished, Unknown };

// Why a queue does not print, in the operator's words where there are some.
enum class Reason { None, PaperOut, Offline, Paused, CoverOpen, Other };

struct QueueState {
    bool known = false;   // the spooler answered
    bool stopped = false; // stopped, paused or offline: jobs wait in it
    Reason reason = Reason::None;
    QString text;         // the spooler's own words, for Reason::Other
    bool paper_low = false; // it prints, and says its paper is near its end
    bool operator==(const QueueState&) const = default;
};

// "sem papel", "desligada ou desconectada", "pausada", "tampa aberta", or the
// spooler's own text.
QString reason_text(const QueueState& state);

// As a job's result carries it from the printer's thread.
Json to_json(const QueueState& state);
QueueState queue_state_from_json(const Json& json);

// The job id in lp's answer ("request id is cozinha-12 (1 file(s))"), read
// in the C locale; else the first word of the form QUEUE-N; empty when none.
QString job_id_from_lp(const QString& answer, const QString& queue);

// Whether the output of `lpstat -W not-completed -o QUEUE` lists the job.
bool lists_job(const QString& lpstat_output, const QString& job);

// Whether lpstat's error says the queue does not exist (any more): its jobs
// are gone with it.
bool is_unknown_destination(const QString& lpstat_error);

// The queue's state from `lpstat -l -p QUEUE` in the C locale: disabled or
// not, the state message under the printer line and the "Alerts:" line (the
// printer-state-reasons). An enabled queue counts as stopped when it reports
// the printer out of paper, open or offline.
QueueState queue_state_from_lpstat(const QString& output);

} // namespace print_queue
