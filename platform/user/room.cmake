# The window manager calls the scheduler (SendMessage, timers) and is called
# by it (dispatch, paint and broadcast queries): it links the kernel, which
# every platform room does already. Nothing more to add for now.
