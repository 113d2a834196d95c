// The short toasts at the top of the window. One place imports the message
// component and its style, so pages and tests go through these four calls.
import { ElMessage } from 'element-plus'
import 'element-plus/es/components/message/style/css'

function show(type: 'success' | 'warning' | 'info' | 'error', message: string): void {
  ElMessage({ type, message, grouping: true })
}

export const toast = {
  success: (message: string) => show('success', message),
  warning: (message: string) => show('warning', message),
  info: (message: string) => show('info', message),
  error: (message: string) => show('error', message),
}
