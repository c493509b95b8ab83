// The owner's sign-in while wrong passwords flood in from many addresses, the attack of the attack
// tests (PasswordFloodFromManyAddresses) measured instead of asserted: 60 clients guess for 120
// addresses of 127.0.0.0/8, each guess against an unknown phone number (checked at the server's own
// hash cost), retrying at once when refused; each address has guessed once before. Once the line of
// password checks has overflowed, the owner opens the sign-in page and submits until signed in.
//   owner_ms (the iteration time): from opening the page to signed in; owner_p50_ms, owner_max_ms
//   over the iterations; owner_tries: submissions the owner needed in all; checked / refused: the
//   flood's guesses that were checked, and those refused at once because the line was full.
// Every iteration floods from addresses of its own (an address may fail ten times in 15 minutes).
#include "BenchShop.h"
#include "RequestFrom.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kovora::server;
using testing::exchangeFrom;

constexpr const char* kOwner = "13800000000";
constexpr const char* kOwnerPassword = "kovora-boss";
constexpr int kAddresses = 120;
constexpr int kPerClient = 2;

bool says(const std::string& answer, const char* text)
{
    return answer.find(text) != std::string::npos;
}

std::string page(const std::string& from, int port, const std::string& token)
{
    return exchangeFrom(from, port, "GET", "/pcLogin?token=" + token);
}

std::string submit(const std::string& from, int port, const std::string& token, const std::string& phone,
                   const std::string& password)
{
    return exchangeFrom(from, port, "POST", "/pcLogin", {},
                        "token=" + token + "&phone=" + phone + "&password=" + password);
}

void BM_OwnerSignInDuringPasswordFlood(benchmark::State& state)
{
    bench::DemoShop shop("kovora-signin-flood-bench", 20);
    const int port = shop.port();
    std::vector<double> ownerMs;
    int ownerTries = 0;
    int checkedAll = 0;
    int refusedAll = 0;
    int round = 0;
    for (auto _ : state) {
        ++round;
        const std::string net = "127." + std::to_string(10 + round) + ".";
        auto addressOf = [&](int n) { return net + "4." + std::to_string(n); };
        auto tokenOf = [&](const std::string& what, int n) {
            return "r" + std::to_string(round) + what + std::to_string(n);
        };
        for (int a = 1; a <= kAddresses; ++a) {
            page(addressOf(a), port, tokenOf("earlier", a));
            submit(addressOf(a), port, tokenOf("earlier", a), bench::kCashier, "guess");
        }
        std::atomic<bool> stop{false};
        std::atomic<int> checked{0};
        std::atomic<int> refused{0};
        std::mutex mutex;
        std::condition_variable progress;
        auto guesser = [&](int first) {
            int guesses[kPerClient] = {};
            for (int n = 0; !stop; ++n) {
                const int slot = n % kPerClient;
                // Under both limits: four guesses per token, eight more per address.
                if (guesses[slot] >= 8)
                    break;
                const int address = first + slot;
                const std::string token = tokenOf(guesses[slot] < 4 ? "a" : "b", address);
                if (guesses[slot] % 4 == 0)
                    page(addressOf(address), port, token);
                const std::string answer =
                    submit(addressOf(address), port, token, "139999" + std::to_string(10000 + address),
                           "guess" + std::to_string(n));
                if (says(answer, "服务器繁忙")) {
                    ++refused;
                    progress.notify_all();
                } else if (says(answer, "密码不正确")) {
                    ++guesses[slot];
                    ++checked;
                }
            }
        };
        std::vector<std::thread> guessers;
        for (int a = 1; a <= kAddresses; a += kPerClient)
            guessers.emplace_back(guesser, a);
        {
            std::unique_lock lock(mutex);
            progress.wait_for(lock, std::chrono::seconds(60), [&] { return refused >= 20; });
        }
        const auto started = std::chrono::steady_clock::now();
        const std::string owner = net + "5.1";
        page(owner, port, tokenOf("owner", 0));
        bool in = false;
        for (int tries = 0; !in && tries < 100; ++tries, ++ownerTries)
            in = says(submit(owner, port, tokenOf("owner", 0), kOwner, kOwnerPassword), "登录成功");
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        stop = true;
        for (std::thread& t : guessers)
            t.join();
        if (!in) {
            state.SkipWithError("the owner did not get in during the flood");
            break;
        }
        state.SetIterationTime(seconds);
        ownerMs.push_back(seconds * 1000);
        checkedAll += checked;
        refusedAll += refused;
    }
    state.counters["owner_p50_ms"] = bench::percentile(ownerMs, 0.5);
    state.counters["owner_max_ms"] = ownerMs.empty() ? 0.0 : ownerMs.back();
    state.counters["owner_tries"] = ownerTries;
    state.counters["checked"] = checkedAll;
    state.counters["refused"] = refusedAll;
}
BENCHMARK(BM_OwnerSignInDuringPasswordFlood)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
