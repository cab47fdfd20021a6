// A batch's worker process.
#pragma once

// `plughost worker`: a batch's worker process, converting the items its batch sends.
int RunWorker(int argc, char** argv);
