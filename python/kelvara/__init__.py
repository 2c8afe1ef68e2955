"""Kelvara: a disk-resident R-tree of points of a discrete space, numpy in and out (help(kelvara) for more)."""

from . import _kelvara
from ._kelvara import (Builder, BusyError, CommitUnknownError, CorruptionError, Error, ReadOnlyError, Tree,
                       __version__, build, builder, create, open)

__doc__ = _kelvara.__doc__
__all__ = ["Tree", "Builder", "create", "open", "build", "builder", "Error", "CorruptionError", "ReadOnlyError",
           "BusyError", "CommitUnknownError", "__version__"]
