// The one rule from what became of a file to its message.
#include "import/import_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zarn {
namespace {

// Blank-pads to the full message length, so padded("") is the all-spaces message and a text longer
// than kMessageLength would be cut.
std::string padded(std::string text) {
  text.resize(kMessageLength, ' ');
  return text;
}

TEST(ImportMessage, EachOutcomeHasItsMessage) {
  DatasetText reply;
  // Blanks first, because the copy below fills only the start and the delivered case expects
  // spaces after the text.
  reply.fill(' ');
  const std::string replyText = "accepted by the host";
  std::copy(replyText.begin(), replyText.end(), reply.begin());
  reply[kMessageLength] = 'X';  // past the message's length: never part of it

  // The default count of 5 keeps the channel count out of the other refusals; accepted and the
  // delivery keep their defaults.
  const auto refused = [](SdOpening opening, std::int8_t channelCount = 5) {
    ImportOutcome outcome;
    outcome.opening = opening;
    outcome.channelCount = channelCount;
    return outcome;
  };
  // Positional initialisation, so the order of ImportOutcome's members matters here.
  const auto opened = [](bool accepted, Delivery delivery, std::int32_t firstUndelivered = 0) {
    return ImportOutcome{SdOpening::opened, 5, accepted, {delivery, firstUndelivered}};
  };
  struct Case {
    const char* what;
    ImportOutcome outcome;
    std::string message;
  };
  // Every case gets the same filled reply, so a blank expectation also proves the reply was not
  // copied. "read failed at once" pairs a refused dataset with a read error: the error wins over
  // the blank. -128 is the lowest int8 value and must print as a number, not a character.
  const std::vector<Case> cases = {
      {"not opened", refused(SdOpening::notOpened), padded("")},
      {"short header", refused(SdOpening::shortHeader), padded("")},
      {"three channels", refused(SdOpening::channelCount, 3), padded("***ChanNum:3")},
      {"negative channel count", refused(SdOpening::channelCount, -128), padded("***ChanNum:-128")},
      {"move failed", refused(SdOpening::seekFailed), padded("***SeekErr:")},
      {"size failed", refused(SdOpening::sizeFailed), padded("***SizeErr:")},
      {"delivered", opened(true, Delivery::complete), padded(replyText)},
      {"dataset refused", opened(false, Delivery::complete), padded("")},
      {"read failed", opened(true, Delivery::readFailed, 4000), padded("***ReadErr:4000")},
      {"read failed at once", opened(false, Delivery::readFailed, 0), padded("***ReadErr:0")},
      {"no memory", opened(true, Delivery::noMemory), padded("***MemErr:")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Message message = importMessage(c.outcome, reply);
    // Compares the whole array, so missing padding or leftover characters fail too.
    EXPECT_EQ(std::string(message.begin(), message.end()), c.message);
  }
}

}  // namespace
}  // namespace zarn
