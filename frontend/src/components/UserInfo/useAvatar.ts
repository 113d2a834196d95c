// The avatar dialog's picture: loaded once, replaced by a chosen image file.
import { ref } from 'vue'
import { getAvatar as storedAvatar, saveAvatar as storeAvatar } from '@/utils/storage/avatarStorage'
import { toast } from '@/utils/toast'

/** Two mebibytes: a file of exactly this size is still accepted. */
export const AVATAR_MAX_BYTES = 2 * 1024 * 1024

export interface AvatarOptions {
  getAvatar?: () => Promise<string | undefined>
  saveAvatar?: (file: File) => Promise<string>
  /** Told after the stored picture has changed. */
  changed?: () => void
}

/** The file chooser filters by type, but a typed name or a drop can still bring anything. */
export function isImageFile(file: Pick<File, 'type'>): boolean {
  return typeof file.type === 'string' && file.type.startsWith('image/')
}

export function checkAvatarFile(file: Pick<File, 'type' | 'size'>): boolean {
  if (!isImageFile(file)) {
    toast.error('请选择图片文件!')
    return false
  }
  if (file.size / 1024 / 1024 > 2) {
    toast.error('文件大小超过2MB限制!')
    return false
  }
  return true
}

export function useAvatar(options: AvatarOptions = {}) {
  const getAvatar = options.getAvatar ?? storedAvatar
  const saveAvatar = options.saveAvatar ?? storeAvatar
  const picture = ref<string>()
  const saving = ref(false)

  async function load(): Promise<void> {
    try {
      picture.value = await getAvatar()
    } catch (e) {
      console.error('加载头像失败:', e)
    }
  }

  /** Stores a chosen file; resolves true when the picture changed. */
  async function change(file: File): Promise<boolean> {
    if (!checkAvatarFile(file)) return false
    saving.value = true
    try {
      picture.value = await saveAvatar(file)
      options.changed?.()
      toast.success('修改成功')
      return true
    } catch (e) {
      toast.error(`头像上传失败：${e instanceof Error ? e.message : String(e)}`)
      return false
    } finally {
      saving.value = false
    }
  }

  return { picture, saving, load, change }
}
