// The program's flush (fsync, as the machine's DOS files call it for a file
// and for its folder) stores the kept folder in the browser before it
// returns, and says so when the browser would not: the program then reports
// the DOS error, as for a full or refused disk. Elsewhere a flush does
// nothing: the rest of the file system is memory.
mergeInto(LibraryManager.library, {
  fd_sync__deps: ['$SYSCALLS'],
  fd_sync__sig: 'ii',
  fd_sync: function (fd) {
    var stream;
    try {
      stream = SYSCALLS.getStreamFromFD(fd);
    } catch (e) {
      return {{{ cDefine('EBADF') }}};
    }
    var store = stream.node.mount.vorliskStore;
    if (!store) return 0;
    return Asyncify.handleSleep(function (wakeUp) {
      store.sync(function (failure) {
        if (failure === null) wakeUp(0);
        else if (failure === 'QuotaExceededError') wakeUp({{{ cDefine('ENOSPC') }}});
        else if (failure === 'refused' || failure === 'SecurityError' || failure === 'InvalidAccessError')
          wakeUp({{{ cDefine('EACCES') }}});
        else wakeUp({{{ cDefine('EIO') }}});
      });
    });
  },
});
