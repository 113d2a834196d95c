// The thin navigation progress bar at the top of the window.
import NProgress from 'nprogress'
import 'nprogress/nprogress.css'

NProgress.configure({ easing: 'ease', speed: 500, showSpinner: false, trickleSpeed: 200, minimum: 0.3 })

export const progress = {
  start: () => NProgress.start(),
  done: () => NProgress.done(),
}
