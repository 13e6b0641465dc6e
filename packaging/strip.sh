#!/bin/sh
# The strip the package's installation runs: as Debian's own packaging
# strips executables, without the compiler's .comment and .note sections.
exec strip --remove-section=.comment --remove-section=.note "$@"
