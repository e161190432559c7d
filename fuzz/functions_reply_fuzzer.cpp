// Fuzzes how the functions client reads a reply: any status and body either gives a result or
// fails with one of the program's own errors, and an error text never carries more than the cut.
#include "core/errors.h"
#include "fuzz_support.h"
#include "platform/functions_client.h"

#include <fuzzer/FuzzedDataProvider.h>

using namespace pennawick;
using fuzz_support::check;

namespace {
// The longest error text: the prefix, the cut body and the ellipsis.
constexpr qsizetype kLongestText = 64 + functions::kMaxErrorBodyChars + 1;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    FunctionReply reply;
    reply.status = in.ConsumeIntegralInRange<int>(100, 599);
    const std::string body = in.ConsumeRemainingBytesAsString();
    reply.body = QByteArray(body.data(), static_cast<qsizetype>(body.size()));

    try {
        const auto usage = functions::usageFromReply(reply);
        check(reply.status >= 200 && reply.status <= 299);
        if (usage) (void)usage->readUnits();
    } catch (const Error& e) {
        check(e.text().size() <= kLongestText);
    }
    try {
        const CashInResult r = functions::cashInFromReply(reply);
        check(reply.status >= 200 && reply.status <= 299);
        (void)r.topupId();
    } catch (const Error& e) {
        check(e.text().size() <= kLongestText);
    }
    check(functions::errorBodyText(reply.body).size() <= functions::kMaxErrorBodyChars + 1);
    return 0;
}
