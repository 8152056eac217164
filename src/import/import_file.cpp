#include "import/import_file.h"

#include "bytes/fixed_text.h"
#include "host/host_services.h"
#include "import/header_population.h"
#include "import/sample_stage.h"
#include "platform/file_input.h"

namespace zarn {
namespace {

// Steps after the file is open and measured; the caller closes the file, then releases the
// buffer.
void deliverRecording(const ImportContext& context, platform::InputFile& file,
                      const SdLayout& layout, BlockBuffer& buffer, ImportOutcome& outcome) {
  buildTimeSeriesHeader(context.sdHeader, layout.recordCount, context.timeSeriesHeader);
  context.datasetText.fill(' ');
  outcome.datasetAccepted = callBeginDataset(context.host, context.timeSeriesHeader.data(),
                                             context.datasetText.data()) == 0;
  if (!outcome.datasetAccepted) {
    context.abortRequested = -1;
  }
  outcome.delivery = deliverSamples({context.host, context.sdHeader, context.abortRequested}, file,
                                    layout.recordCount, buffer);
}

}  // namespace

ImportOutcome importFile(const ImportContext& context, std::string_view path) {
  // Declared first so that it goes last: the file is closed before the buffer is released.
  BlockBuffer buffer;
  platform::InputFile file;
  SdLayout layout;
  ImportOutcome outcome;
  outcome.opening = openRecording(withoutTrailingBlanks(path), file, context.sdHeader, layout);
  if (outcome.opening != SdOpening::notOpened && outcome.opening != SdOpening::shortHeader) {
    outcome.channelCount = context.sdHeader.channelCount();
  }
  if (!file.isOpen()) {
    return outcome;
  }
  if (outcome.opening == SdOpening::opened) {
    deliverRecording(context, file, layout, buffer, outcome);
  }
  platform::closeInput(file);
  return outcome;
}

}  // namespace zarn
