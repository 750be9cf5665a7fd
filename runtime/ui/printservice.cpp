#include "runtime/ui/printservice_p.h"

#include <cups/cups.h>

#include <QCoreApplication>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

namespace rt::ui::printservice {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// How long the window waits for the list of queues, for a job to be taken
// whole, and for a job to be cancelled after Cancel.
constexpr auto kListLimit = 1000ms;
constexpr auto kHandOverLimit = 60s;
constexpr auto kCancelLimit = 10s;

// One question out to the service: the thread that asks and the one that
// waits meet here. It lives as long as either needs it (a thread the
// service leaves waiting outlives the wait).
struct Task {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;

    void finish() {
        {
            std::lock_guard<std::mutex> lock(m);
            done = true;
        }
        cv.notify_all();
    }
    bool isDone() {
        std::lock_guard<std::mutex> lock(m);
        return done;
    }
    bool waitFor(std::chrono::milliseconds ms) {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, ms, [this] { return done; });
    }
};

// Waits for the task until `deadline`; between short waits `serve` runs,
// else the window system's events are handled (with `input`, the user's
// input too; without, it waits in the queue). True when the task is done.
bool await(Task& t, Clock::time_point deadline, const std::function<void()>& serve, bool input) {
    for (;;) {
        if (t.waitFor(20ms)) return true;
        if (Clock::now() >= deadline) return false;
        if (serve) {
            serve();
        } else if (QCoreApplication::instance()) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents(input ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
        }
    }
}

// ---- the queues ------------------------------------------------------------------

struct Listing : Task {
    Destinations result;
};

// The question for the queues that is still out, if any: made once, never
// freed, as a thread the service leaves waiting may end after everything else.
struct ListingState {
    std::mutex m;
    std::shared_ptr<Listing> pending;
};
ListingState& listing() {
    static auto* s = new ListingState;
    return *s;
}

int collect(void* user, unsigned flags, cups_dest_t* dest) {
    auto& r = *static_cast<Destinations*>(user);
    if ((flags & CUPS_DEST_FLAGS_REMOVED) || dest->instance) return 1;
    r.names.emplace_back(dest->name);
    if (dest->is_default) r.defaultName = dest->name;
    if (const char* media = cupsGetOption("media", dest->num_options, dest->options)) r.media[dest->name] = media;
    return 1;
}

}  // namespace

Destinations destinations() {
    std::shared_ptr<Listing> task;
    {
        ListingState& s = listing();
        std::lock_guard<std::mutex> lock(s.m);
        // The last question is still unanswered: the service is silent,
        // and it is not asked (and waited for) once more.
        if (s.pending && !s.pending->isDone()) return {};
        task = std::make_shared<Listing>();
        s.pending = task;
    }
    std::thread([task] {
        Destinations r;
        // Queues of the scheduler only: printers found on the network are
        // the scheduler's business once it has set them up.
        const int ok = cupsEnumDests(CUPS_DEST_FLAGS_NONE, int(kListLimit.count()), nullptr, 0, CUPS_PRINTER_DISCOVERED,
                                     collect, &r);
        // The listing says "done" even when the service could not be reached
        // or refused the question: only its last status tells. A service
        // with no queues says "not found"; one not there (nothing listens),
        // unavailable or failing inside listed nothing, and is never taken
        // for one without such a printer.
        const ipp_status_t st = cupsLastError();
        r.answered = true;
        r.listed = ok && (st <= IPP_STATUS_OK_CONFLICTING || st == IPP_STATUS_ERROR_NOT_FOUND);
        if (!r.listed) r.error = cupsLastErrorString();
        {
            std::lock_guard<std::mutex> lock(task->m);
            task->result = std::move(r);
        }
        task->finish();
    }).detach();
    if (!await(*task, Clock::now() + kListLimit, nullptr, false)) return {};
    std::lock_guard<std::mutex> lock(task->m);
    return task->result;
}

bool mediaSize(const std::string& media, double& widthMm, double& heightMm) {
    pwg_media_t* m = pwgMediaForPWG(media.c_str());
    if (!m) m = pwgMediaForPPD(media.c_str());
    if (!m) m = pwgMediaForLegacy(media.c_str());
    if (!m || m->width <= 0 || m->length <= 0) return false;
    widthMm = m->width / 100.0;
    heightMm = m->length / 100.0;
    return true;
}

// ---- a job -------------------------------------------------------------------------

namespace {

enum Phase { Connecting, Creating, Sending, Finishing, Releasing, Cancelling };

struct Handover : Task {
    Job job;
    std::atomic<bool> cancel{false};
    std::atomic<int> phase{Connecting};
    std::atomic<Clock::rep> deadline;  // when the worker stops waiting for the service
    std::atomic<bool> gaveUp{false};   // it stopped waiting for an answer
    // Read by the client library while it connects, set on Cancel: a
    // connection not made yet has made no job. The library takes a plain
    // int and reads it as one; an atomic int of the same layout is stored
    // whole by the thread that cancels.
    std::atomic<int> stopConnecting{0};
    // Under m:
    int jobId = 0;
    Outcome out, cancelled;

    void setDeadline(Clock::time_point t) { deadline = t.time_since_epoch().count(); }
    Clock::time_point due() const { return Clock::time_point(Clock::duration(deadline.load())); }
};

// Asked by the client library while it waits for the service: go on
// waiting? A job being created or released is waited for even after Cancel
// (the service may be making it, and only its number cancels it); anything
// else stops at Cancel.
int keepWaiting(http_t*, void* user) {
    auto* h = static_cast<Handover*>(user);
    const int phase = h->phase;
    const bool stop = Clock::now() >= h->due() ||
                      (h->cancel && phase != Creating && phase != Releasing && phase != Cancelling);
    if (stop) h->gaveUp = true;
    return stop ? 0 : 1;
}

static_assert(sizeof(std::atomic<int>) == sizeof(int) && std::atomic<int>::is_always_lock_free);

http_t* connect(Handover& h, std::atomic<int>* cancel) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(h.due() - Clock::now()).count();
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                                int(std::max<long long>(left, 1)), reinterpret_cast<int*>(cancel));
    if (http) httpSetTimeout(http, 0.1, keepWaiting, &h);
    return http;
}

bool succeeded(ipp_status_t st) { return st <= IPP_STATUS_OK_CONFLICTING; }

// Cancels the job the service holds, on a connection of its own (the job's
// may stand in the middle of a request), for a few seconds at most.
void cancelJob(Handover& h, int id, Outcome& result) {
    h.phase = Cancelling;
    h.gaveUp = false;
    if (h.due() > Clock::now() + kCancelLimit || !h.cancel) h.setDeadline(Clock::now() + kCancelLimit);
    http_t* http = connect(h, nullptr);
    const ipp_status_t st = http ? cupsCancelJob2(http, h.job.queue.c_str(), id, 0) : cupsLastError();
    if (!http || !succeeded(st)) {
        result.notCancelled = true;
        result.silent = h.gaveUp || !http;
        result.reason = cupsLastErrorString();
    }
    if (http) httpClose(http);
}

// A request about the queue's job, from this program's user.
ipp_t* jobRequest(ipp_op_t op, const Job& job) {
    char uri[HTTP_MAX_URI];
    httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", ippPort(), "/printers/%s",
                     job.queue.c_str());
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    return request;
}

// Creates the job as the service's Create-Job request: the client
// library's own call looks the queue up first and answers a queue that is
// gone with the system's "no such file" instead of the service's words.
// The job is held until it is whole and released: a stall while it goes in
// followed by Cancel never lets the service print what it had taken.
int createJob(http_t* http, const Job& job, int n, cups_option_t* options) {
    ipp_t* request = jobRequest(IPP_OP_CREATE_JOB, job);
    if (!job.title.empty()) ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, job.title.c_str());
    cupsEncodeOptions2(request, n, options, IPP_TAG_OPERATION);
    cupsEncodeOptions2(request, n, options, IPP_TAG_JOB);
    ippAddString(request, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-hold-until", nullptr, "indefinite");
    const std::string resource = "/printers/" + job.queue;
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    int id = 0;
    if (response && succeeded(cupsLastError()))
        if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) id = ippGetInteger(a, 0);
    ippDelete(response);
    return id;
}

// Lets the whole job print.
bool releaseJob(http_t* http, const Job& job, int id) {
    ipp_t* request = jobRequest(IPP_OP_RELEASE_JOB, job);
    ippAddInteger(request, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ippDelete(cupsDoRequest(http, request, "/jobs/"));
    return succeeded(cupsLastError());
}

void handOver(const std::shared_ptr<Handover>& hp) {
    Handover& h = *hp;
    const Job& job = h.job;
    Outcome out, cancelled;
    int id = 0;
    http_t* http = connect(h, &h.stopConnecting);
    auto fail = [&] {
        out.silent = h.gaveUp && !h.cancel;
        if (!h.cancel) out.reason = cupsLastErrorString();
    };
    if (!http) {
        fail();
    } else {
        h.phase = Creating;
        cups_option_t* options = nullptr;
        int n = cupsAddOption("copies", std::to_string(job.copies).c_str(), 0, &options);
        if (!job.media.empty()) n = cupsAddOption("media", job.media.c_str(), n, &options);
        if (job.collate) n = cupsAddOption("collate", "true", n, &options);
        id = createJob(http, job, n, options);
        cupsFreeOptions(n, options);
        if (id == 0) {
            fail();
            // Cancelled, and the service never said whether it made the job.
            if (h.cancel && h.gaveUp) {
                cancelled.notCancelled = cancelled.silent = true;
                cancelled.reason = cupsLastErrorString();
            }
        } else {
            {
                std::lock_guard<std::mutex> lock(h.m);
                h.jobId = id;
            }
            h.phase = Sending;
            bool sent = false;
            if (!h.cancel && cupsStartDocument(http, job.queue.c_str(), id, job.title.c_str(), CUPS_FORMAT_PDF, 1) ==
                                 HTTP_STATUS_CONTINUE) {
                sent = true;
                if (std::FILE* f = std::fopen(job.file.c_str(), "rb")) {
                    std::vector<char> buffer(1 << 16);
                    size_t got;
                    while (sent && !h.cancel && (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0)
                        sent = cupsWriteRequestData(http, buffer.data(), got) == HTTP_STATUS_CONTINUE;
                    sent = sent && !std::ferror(f);
                    std::fclose(f);
                } else {
                    sent = false;
                }
                h.phase = Finishing;
                if (sent && !h.cancel) {
                    const bool whole = succeeded(cupsFinishDocument(http, job.queue.c_str()));
                    if (whole && !h.cancel) {
                        h.phase = Releasing;
                        out.printed = releaseJob(http, job, id);
                    }
                    if (!out.printed) fail();
                }
            }
            if (!sent && !h.cancel) fail();
        }
        httpClose(http);
        // No job is left at the service half sent, nor one that was cancelled.
        if (id != 0 && !out.printed) {
            Outcome removal;
            cancelJob(h, id, removal);
            if (h.cancel) cancelled = removal;
        }
    }
    std::unique_lock<std::mutex> lock(h.m);
    // Cancel came after the job went whole: it is cancelled now. Seen under
    // the lock Cancel takes, so a Cancel this misses finds the hand-over
    // done and cancels the job itself.
    if (out.printed && h.cancel) {
        lock.unlock();
        cancelJob(h, id, cancelled);
        out.printed = false;
        lock.lock();
    }
    h.out = out;
    h.cancelled = cancelled;
    h.done = true;
    lock.unlock();
    h.cv.notify_all();
}

// Cancels a job the service already printed whole when Cancel came: a task
// of its own, as the hand-over is done for good.
struct LateCancel : Task {
    int jobId = 0;
    Outcome removal;  // under m
};

}  // namespace

Outcome submit(const Job& job, const std::function<void()>& serve, Outcome& cancelled) {
    auto h = std::make_shared<Handover>();
    h->job = job;
    h->setDeadline(Clock::now() + kHandOverLimit);
    std::thread([h] { handOver(h); }).detach();
    try {
        // The worker ends by itself: it stops waiting at its deadline.
        await(*h, Clock::now() + kHandOverLimit + kCancelLimit + 5s, serve, true);
    } catch (...) {
        // Cancel: the worker cancels what it made, the window waits for that
        // (it paints; input waits in the queue).
        std::shared_ptr<LateCancel> late;
        {
            std::lock_guard<std::mutex> lock(h->m);
            h->cancel = true;
            h->stopConnecting = 1;
            h->setDeadline(Clock::now() + kCancelLimit);
            // The job went whole before the worker saw Cancel: it is cancelled now.
            if (h->done && h->out.printed) {
                late = std::make_shared<LateCancel>();
                late->jobId = h->jobId;
            }
        }
        if (late) {
            std::thread([h, late] {
                Outcome removal;
                cancelJob(*h, late->jobId, removal);
                {
                    std::lock_guard<std::mutex> lock(late->m);
                    late->removal = removal;
                }
                late->finish();
            }).detach();
        }
        Task& waited = late ? static_cast<Task&>(*late) : *h;
        if (!await(waited, Clock::now() + kCancelLimit + 2s, nullptr, false)) {
            cancelled.notCancelled = cancelled.silent = true;
        } else if (late) {
            std::lock_guard<std::mutex> lock(late->m);
            cancelled = late->removal;
        } else {
            std::lock_guard<std::mutex> lock(h->m);
            cancelled = h->cancelled;
        }
        throw;
    }
    std::lock_guard<std::mutex> lock(h->m);
    if (!h->done) {
        Outcome silent;
        silent.silent = true;
        return silent;
    }
    return h->out;
}

}  // namespace rt::ui::printservice
