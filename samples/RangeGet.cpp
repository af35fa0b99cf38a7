/*
 * Fetches one byte range of a remote file into memory and accepts it only when the answer is a
 * complete partial response. readRange checks the offset and length and builds the header value;
 * rangeGet sends the request and judges the result. The body flows through CappedSink, which fills
 * the result's data and timings while counting bytes for the checks that follow. Failures come
 * back as a text in error with ok left unset, and data is emptied on each failure after an answer.
 */
#include "samples/RangeGet.h"

#include "platform/http/HttpClient.h"
#include "samples/ZipRecords.h"

#include <limits>

namespace brisel::orvolite::samples
{

namespace
{
    namespace http = platform::http;

    static constexpr int connectTimeoutMs = 60000;
    static constexpr int redirectsFollowed = 5;

    juce::String lengthMismatch (juce::int64 wanted, juce::int64 received)
    {
        return juce::String (wanted) + " bayt istendi, " + juce::String (received) + " bayt geldi";
    }

    juce::int64 totalFromContentRange (const juce::String& header)
    {
        if (! header.containsChar ('/'))
            return -1;

        const auto total = header.fromLastOccurrenceOf ("/", false, false).trim();

        if (total.isEmpty() || ! total.containsOnly ("0123456789") || total.length() > 18)
            return -1;

        return total.getLargeIntValue();
    }

    // Keeps at most `limit` bytes: a server that sends more than it was asked for cannot make us hold it.
    struct CappedSink final : http::BodySink
    {
        CappedSink (RangeResult& r, juce::int64 limitToUse, juce::int64 expectedToUse, const ReadProgress& p, juce::uint32 startMs)
            : result (r), limit (limitToUse), expected (expectedToUse), progress (p), start (startMs) {}

        bool begin (const http::Response& head) override
        {
            result.handshakeMs = elapsed();

            if (head.status != 206)
                return false;   // the body of a refused range is never read

            announced = head.headers.get ("Content-Length").getLargeIntValue();
            return true;
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (received == 0)
                result.firstByteMs = elapsed();

            // Counted before the limit is tested, so a body that is too long leaves received above
            // limit and rangeGet can tell. The chunk that crosses the limit is not stored.
            received += (juce::int64) numBytes;

            if (limit >= 0 && received > limit)
                return false;

            result.data.append (data, numBytes);

            if (progress)
                progress (received, announced > 0 ? announced : expected);

            return true;
        }

        // Unsigned subtraction keeps the duration correct when the millisecond counter wraps.
        int elapsed() const { return (int) (juce::Time::getMillisecondCounter() - start); }

        RangeResult& result;
        juce::int64 limit, expected;
        const ReadProgress& progress;
        juce::uint32 start;
        juce::int64 announced = 0, received = 0;
    };
} // namespace

RangeResult rangeGet (const juce::String& address, const juce::String& rangeValue, juce::int64 expectedLength,
                      const ReadProgress& progress, juce::int64 maxBytes)
{
    RangeResult result;
    const auto start = juce::Time::getMillisecondCounter();
    // An explicit maxBytes wins, even 0; otherwise the expected length is the limit, and -1 means
    // no limit. An expected length of 100 with maxBytes -1 therefore stops at byte 101.
    const auto limit = maxBytes >= 0 ? maxBytes : (expectedLength >= 1 ? expectedLength : -1);

    CappedSink sink (result, limit, expectedLength, progress, start);

    const auto request = http::Request()
                             .withUrl (address)
                             .withHeader ("Range", rangeValue)
                             .withConnectTimeoutMs (connectTimeoutMs)
                             .withMaxRedirects (redirectsFollowed);

    const auto response = http::send (request, &sink);
    result.lastByteMs = sink.elapsed();
    result.status = response.status;

    if (! response.answered())
    {
        result.error = "menzil istegine gecerli bir cevap gelmedi";
        return result;
    }

    if (response.status != 206)
    {
        result.error = "sunucu menzil istegini karsilamadi (" + juce::String (response.status) + ")";
        result.data.reset();
        return result;
    }

    result.totalSize = totalFromContentRange (response.headers.get ("Content-Range"));

    const auto received = sink.received;

    // A known length must match exactly, so 60 bytes of 100 fail just as 101 do. Without one, only
    // passing the limit is an error, and a short body is left to the connection check below.
    if (expectedLength >= 1 ? received != expectedLength : (limit >= 0 && received > limit))
    {
        result.error = lengthMismatch (expectedLength >= 1 ? expectedLength : limit, received);
        result.data.reset();
        return result;
    }

    if (response.error != http::ErrorKind::none)
    {
        // The connection broke after the status line: what came is not the whole answer.
        result.error = lengthMismatch (expectedLength >= 1 ? expectedLength : response.headers.get ("Content-Length").getLargeIntValue(), received);
        result.data.reset();
        return result;
    }

    // The last report has both numbers equal, so a progress display ends at full even when no
    // total was announced.
    if (progress)
        progress (received, received);

    result.ok = true;
    return result;
}

RangeResult readRange (const juce::String& address, juce::int64 offset, juce::int64 length, const ReadProgress& progress)
{
    // A range header cannot express zero bytes, because its end is inclusive, so an empty read
    // succeeds without a request.
    if (length <= 0)
    {
        RangeResult result;
        result.ok = true;
        return result;
    }

    // The offset is compared with the maximum minus length because adding the two first could
    // overflow.
    if (length > zip::sizeCap || offset < 0 || offset > std::numeric_limits<juce::int64>::max() - length)
    {
        RangeResult result;
        result.error = juce::String (length) + " bayt istendi, 0 bayt geldi";
        return result;
    }

    // The end is inclusive: offset 100 and length 50 give "bytes=100-149".
    return rangeGet (address, "bytes=" + juce::String (offset) + "-" + juce::String (offset + length - 1), length, progress);
}

} // namespace brisel::orvolite::samples
