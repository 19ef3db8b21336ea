"""Imported first by a test that needs numpy, PIL or fontTools, which come from the system's packages
(tools/setup.sh): a test started by another interpreter starts again under /usr/bin/python3."""
import os
import sys

try:
    import numpy  # noqa: F401
    from PIL import Image  # noqa: F401
    import fontTools  # noqa: F401
except ImportError:
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != "/usr/bin/python3":
        os.execv("/usr/bin/python3", ["/usr/bin/python3", *sys.argv])
    raise
