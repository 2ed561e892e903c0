// A driver library that is only probed for: whether it loads is the whole answer, so it
// exports nothing.
