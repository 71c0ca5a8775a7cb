// The database engine's error: raised with the file and the reason by the tables, the
// queries, the dBASE file layer and the SQL layer alike.
#pragma once

#include "SysUtils.h"

class EDatabaseError : public Exception { using Exception::Exception; };
// The file under a table's name is no longer the file a table object has open (another
// program saved the table by writing a new file, or removed it): nothing was written.
class ETableChanged : public EDatabaseError { using EDatabaseError::EDatabaseError; };
