// The warning confirmations of the task pages. Resolves true when the user
// confirmed, false when the box was dismissed.
import { ElMessageBox } from 'element-plus'
import 'element-plus/es/components/message-box/style/css'

export interface ConfirmOptions {
  title?: string
  /** Offer "取消" beside "确认". */
  cancel?: boolean
}

export async function confirmWarning(message: string, options: ConfirmOptions = {}): Promise<boolean> {
  try {
    await ElMessageBox.confirm(message, options.title ?? '提示', {
      type: 'warning',
      confirmButtonText: '确认',
      cancelButtonText: '取消',
      showCancelButton: options.cancel ?? false,
    })
    return true
  } catch {
    return false
  }
}
