#include "expr/parser.h"
