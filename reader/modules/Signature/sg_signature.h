// One entry of a document's signature list.
#pragma once

#include <QPixmap>

class CSG_Signature {
 public:
  // The status picture of a code (0 unsigned field to 8 removed); codes 3
  // and 4 share the valid picture, any other code gives an empty picture.
  static QPixmap GetStatusIcon(int code);
};
