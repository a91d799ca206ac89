#pragma once

namespace qll {

// `QuarnLoaderLogAnalysis --convert-access OLD.mdb NEW.mdb`: writes a log database of this
// program's own kind with every record of an Access log. Returns the exit code.
int RunConvertAccess(int argc, char** argv);

}  // namespace qll
