/*
 * Words a continuity event as one sentence, taking the file names from the inventory by the
 * event's two indices, which must therefore belong to that same inventory.
 */
#include "card/event_text.h"

#include "common/display_text.h"
#include "common/time.h"

namespace zarn::sdtool {

std::string jointSentence(const CardInventory& inventory, const ContinuityEvent& event) {
  const std::string before = fileNameText(inventory.recordings[event.before].facts.path);
  const std::string after = fileNameText(inventory.recordings[event.after].facts.path);
  const std::string samples = samplesText(event.samples);
  // Built for every event, but used only for gaps and overlaps. The count is already text here, so
  // the singular is chosen by comparing with "1".
  const std::string span = utcTimeText(event.from) + " to " + utcTimeText(event.to) + "  " +
                           lengthText(event.length()) + ", " + samples +
                           (samples == "1" ? " sample" : " samples");
  switch (event.kind) {
    case EventKind::gap:
      return span + "  after " + before + ", before " + after;
    case EventKind::overlap:
      return span + "  " + after + " starts before " + before + " ends";
    case EventKind::contained:
      return after + " lies inside " + before;
    case EventKind::duplicate:
      return after + " has the header and samples of " + before;
    default:
      return "";
  }
}

}  // namespace zarn::sdtool
