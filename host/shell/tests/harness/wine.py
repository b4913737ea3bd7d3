"""Wine's side of a window test: what its message boxes said, read from Wine's own trace of
MessageBox (WINEDEBUG=+msgbox; the X window holds only pixels)."""

import re

MSGBOX_TRACE = "-all,+msgbox"


def box_texts(log):
    """The texts of the message boxes shown, in order, from a program's log."""
    return re.findall(r'trace:msgbox:MSGBOX_OnInit L"(.*)"', log)
