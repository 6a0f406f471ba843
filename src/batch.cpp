#include "batch.h"

#include "console.h"
#include "exitstatus.h"

#include <QFile>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace Batch {

bool splitWords(const QByteArray &line, QList<QByteArray> &words, std::string &why)
{
    words.clear();
    QByteArray word;
    bool inWord = false; // a word has begun, though it may still be empty ('')
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ' || c == '\t') {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == '#' && !inWord) {
            break;
        } else if (c == '\\') {
            if (++i == line.size()) {
                why = "a backslash ends the line";
                return false;
            }
            word += line[i];
            inWord = true;
        } else if (c == '\'') {
            const qsizetype end = line.indexOf('\'', i + 1);
            if (end < 0) {
                why = "a single quote is not closed";
                return false;
            }
            word += line.mid(i + 1, end - i - 1);
            i = end;
            inWord = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == line.size()) {
                    why = "a double quote is not closed";
                    return false;
                }
                if (line[i] == '"')
                    break;
                if (line[i] == '\\' && i + 1 < line.size() && QByteArray("$`\"\\").contains(line[i + 1]))
                    ++i;
                word += line[i];
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return true;
}

std::vector<Line> readLines(QIODevice &list)
{
    std::vector<Line> lines;
    const QList<QByteArray> texts = list.readAll().split('\n');
    for (qsizetype i = 0; i < texts.size(); ++i) {
        QByteArray text = texts[i];
        if (text.endsWith('\r'))
            text.chop(1);
        Line line;
        line.number = int(i) + 1;
        if (!splitWords(text, line.words, line.why) || !line.words.isEmpty())
            lines.push_back(line);
    }
    return lines;
}

CommandWords::CommandWords(const char *programName, const QList<QByteArray> &lineWords) : words({ programName })
{
    words.insert(words.end(), lineWords.begin(), lineWords.end());
    for (QByteArray &word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
}

namespace {

// A line on its way: prepared, perhaps running beside others, its lines kept until it is its turn
// to print them.
struct Running
{
    int number = 0;
    Console::Capture capture;
    struct File
    {
        FilePlace place;
        bool written; // by this line
    };
    std::vector<File> files;
    qint64 pixels = 0;
    std::thread thread;
    bool done = false; // under the list's lock while the thread runs
    int status = 0;
};

// True when a line that reads or writes one of b's files may not run while a still runs: one of
// them writes a file the other reads or writes.
bool share(const Running &a, const Running &b)
{
    for (const Running::File &x : a.files) {
        for (const Running::File &y : b.files) {
            if ((x.written || y.written) && mayBeOneFile(x.place, y.place))
                return true;
        }
    }
    return false;
}

// Whether a line may run beside others at all: its pictures' size is told and within the budget,
// its inputs are regular files and its outputs regular files or still to be made.
bool mayRunBeside(const Running &line)
{
    return line.pixels >= 0 && line.pixels <= PixelsBeside
            && std::all_of(line.files.begin(), line.files.end(), [](const Running::File &file) {
                   return file.place.exists ? file.place.regular : file.written;
               });
}

} // namespace

int runList(const char *listWord, bool quiet, const std::function<Job(const Line &, const RunFile *list)> &prepare)
{
    const bool standardInput = std::strcmp(listWord, "-") == 0;
    const RunFile listFile = { false, "List", listWord, QFile::decodeName(listWord) };
    QFile list(listFile.name);
    const bool opened = standardInput ? list.open(stdin, QIODevice::ReadOnly) : list.open(QIODevice::ReadOnly);
    const std::vector<Line> lines = opened ? readLines(list) : std::vector<Line>();
    if (!opened || list.error() != QFileDevice::NoError) {
        Console::cantOpen(false, "List", listWord, Console::whyCannotOpen(listFile.name, false, list.errorString()));
        return CantOpen;
    }

    int status = 0, failed = 0, firstFailed = 0;
    const auto report = [&](int number, int lineStatus) {
        if (lineStatus == 0)
            return;
        const std::lock_guard<std::mutex> held(Console::stderrMutex());
        Console::reason("line " + std::to_string(number) + " of '" + listWord + "' failed with status "
                        + std::to_string(lineStatus));
        if (failed++ == 0) {
            status = lineStatus;
            firstFailed = number;
        }
    };

    const int lanes = int(std::clamp(std::thread::hardware_concurrency(), 1u, unsigned(MostBeside)));
    std::mutex lock;
    std::condition_variable ended;
    std::deque<std::unique_ptr<Running>> order; // lines not yet printed, in the list's order
    // Prints the lines at the front that are done; with wait, the first one after waiting for it.
    const auto printDone = [&](bool wait) {
        while (!order.empty()) {
            Running &first = *order.front();
            {
                std::unique_lock<std::mutex> held(lock);
                if (wait)
                    ended.wait(held, [&] { return first.done; });
                else if (!first.done)
                    return;
            }
            if (first.thread.joinable())
                first.thread.join();
            first.capture.print();
            report(first.number, first.status);
            order.pop_front();
            wait = false;
        }
    };
    // True when line may start now: few enough lines run, none shares a file with it, and their
    // pixels with its own stay within the budget. Under the lock.
    const auto mayStart = [&](const Running &line) {
        int running = 0;
        qint64 pixels = line.pixels;
        for (const std::unique_ptr<Running> &other : order) {
            if (other->done)
                continue;
            if (share(*other, line))
                return false;
            ++running;
            pixels += other->pixels;
        }
        return running < lanes && pixels <= PixelsBeside;
    };

    for (const Line &line : lines) {
        auto running = std::make_unique<Running>();
        Running &next = *running;
        next.number = line.number;
        Job job;
        {
            const Console::Capture::Into into(next.capture);
            job = prepare(line, standardInput ? nullptr : &listFile);
        }
        if (job.ended) {
            next.done = true;
            next.status = *job.ended;
            order.push_back(std::move(running));
            printDone(false);
            continue;
        }
        for (const RunFile &file : job.files)
            next.files.push_back({ placeOf(file.name), file.output });
        next.pixels = job.pixels;
        // The last line, with no line left running, has the machine to itself.
        const bool lastAlone = &line == &lines.back() && [&] {
            const std::lock_guard<std::mutex> held(lock);
            return std::all_of(order.begin(), order.end(), [](const auto &other) { return other->done; });
        }();
        if (lanes > 1 && !lastAlone && mayRunBeside(next)) {
            for (;;) {
                printDone(false);
                std::unique_lock<std::mutex> held(lock);
                if (mayStart(next))
                    break;
                ended.wait(held);
            }
            order.push_back(std::move(running));
            auto work = [&next, &lock, &ended, run = std::move(job.run), keep = job.keep] {
                int lineStatus;
                {
                    const Console::Capture::Into into(next.capture);
                    lineStatus = run(1);
                }
                const std::lock_guard<std::mutex> held(lock);
                next.status = lineStatus;
                next.done = true;
                ended.notify_all();
            };
            try {
                next.thread = std::thread(work);
            } catch (const std::system_error &) {
                work(); // no thread to be had: the line runs here, its lines kept all the same
            }
            continue;
        }
        // Alone: after every line before it, printing as it goes.
        while (!order.empty())
            printDone(true);
        next.capture.print();
        report(line.number, job.run(0));
    }
    while (!order.empty())
        printDone(true);

    if (failed)
        Console::reason(std::to_string(failed) + " of " + std::to_string(lines.size())
                        + " conversions failed (first at line " + std::to_string(firstFailed) + ")");
    else if (!quiet)
        Console::out() << "Done " << lines.size() << " of " << lines.size() << " ..." << std::endl;
    return status;
}

} // namespace Batch
