// The pause object of progressive work: the stretcher, the content parser
// and the renderer poll it between units of work and return to their caller
// when it says so, to be continued later.
#pragma once

class vli_pause {
 public:
  // True: stop now and wait for the next continue call.
  virtual bool need_to_pause_now() = 0;

 protected:
  ~vli_pause() = default;
};
